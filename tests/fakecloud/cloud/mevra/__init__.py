"""The mail-sending service: the AWS query protocol on mevra.api.{domain}/ (global: no
region in the host), "Version" 2010-12-01N2014-05-28, signed with signature version 4
for "email" and the region "east-1" whatever region the caller uses."""

import importlib

from cloud import core

FAMILY_MODULES = (
    "identities",
    "sending",
)

FAMILIES = [importlib.import_module("cloud.mevra." + name).FAMILY for name in FAMILY_MODULES]

SIGNING_REGION = "east-1"


class MailService(core.AwsQueryService):
    """The host names no region: every request is signed for SIGNING_REGION."""

    def region_of(self, host):
        return SIGNING_REGION if self.host_re.match(host) else None


SERVICE = MailService(
    name="mevra",
    host_re=r"^mevra\.api\.[A-Za-z0-9.-]+(:\d+)?$",
    path="/",
    version="2010-12-01N2014-05-28",
    namespace="https://mevra.api.localhost/doc/2010-12-01/",
    families=FAMILIES,
    signing_name="email")
