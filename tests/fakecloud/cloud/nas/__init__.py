"""The NAS (file storage) service: the AWS query protocol on {region}.nas.api.{domain}/,
"Version" N2016-02-24, signed with signature version 4 for "nas". Each API family is one
module here, listed once below."""

import importlib

from cloud import core

# One line per family module (alphabetical, so that additions rarely meet).
FAMILY_MODULES = (
    "nas_instances",
    "nas_metrics",
    "nas_security_groups",
)

FAMILIES = [importlib.import_module("cloud.nas." + name).FAMILY for name in FAMILY_MODULES]

SERVICE = core.AwsQueryService(
    name="nas",
    host_re=r"^([A-Za-z0-9-]+)\.nas\.api\.[A-Za-z0-9.-]+(:\d+)?$",
    path="/",
    version="N2016-02-24",
    namespace="https://nas.api.localhost/doc/N2016-02-24/",
    families=FAMILIES,
    signing_name="nas")
