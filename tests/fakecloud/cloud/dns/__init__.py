"""The DNS service: REST with XML bodies on dns.api.{domain} (global: no region in
the host) under the path prefix /2012-12-12N2013-12-16/, signed with the
Date-header signature (version 3) on every request."""

import importlib

from cloud import rest

FAMILY_MODULES = (
    "hostedzones",
)

FAMILIES = [importlib.import_module("cloud.dns." + name).FAMILY for name in FAMILY_MODULES]

SERVICE = rest.RestService(
    name="dns",
    host_re=r"^dns\.api\.[A-Za-z0-9.-]+(:\d+)?$",
    families=FAMILIES,
    body="xml",
    errors="xml",
    namespace="https://dns.api.skelvane.cloud/doc/2012-12-12/",
    path_prefix="/2012-12-12N2013-12-16/",
    auth="v3")
