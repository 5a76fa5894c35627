"""The RDB service: the AWS query protocol on {region}.rdb.api.{domain}/, "Version"
2013-05-15N2013-12-16, signed with signature version 4 for "rdb". Each API family is one
module here, listed once below."""

import importlib

from cloud import core

# One line per family module (alphabetical, so that additions rarely meet).
FAMILY_MODULES = (
    "db_instances",
    "db_parameter_groups",
    "db_security_groups",
    "db_snapshots",
    "events",
    "logs_metrics",
    "lookups",
)

FAMILIES = [importlib.import_module("cloud.rdb." + name).FAMILY for name in FAMILY_MODULES]

SERVICE = core.AwsQueryService(
    name="rdb",
    host_re=r"^([A-Za-z0-9-]+)\.rdb\.api\.[A-Za-z0-9.-]+(:\d+)?$",
    path="/",
    version="2013-05-15N2013-12-16",
    namespace="https://rdb.api.localhost/doc/2013-05-15/",
    families=FAMILIES,
    signing_name="rdb")
