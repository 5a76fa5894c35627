"""The computing service: the query protocol on {region}.computing.api.{domain}/api/,
"Version" 3.0. Each API family is one module here, listed once below."""

import importlib

from cloud import core

# One line per family module (alphabetical, so that additions rarely meet).
FAMILY_MODULES = (
    "accounts",
    "addresses",
    "alarms",
    "autoscaling",
    "customer_gateways",
    "dhcp",
    "elastic_load_balancers",
    "images",
    "instance_backups",
    "instance_snapshots",
    "instances",
    "keypairs",
    "load_balancers",
    "multiipaddressgroups",
    "nat_tables",
    "networkinterfaces",
    "private_lans",
    "remote_access_vpn_gateways",
    "routers",
    "routetables",
    "securitygroups",
    "separate_instance_rules",
    "sslcertificates",
    "usage_reports",
    "volumes",
    "vpn_connections",
    "vpn_gateways",
    "web_proxies",
)

FAMILIES = [importlib.import_module("cloud.computing." + name).FAMILY
            for name in FAMILY_MODULES]

SERVICE = core.QueryService(
    name="computing",
    host_re=r"^([A-Za-z0-9-]+)\.computing\.api\.[A-Za-z0-9.-]+(:\d+)?$",
    path="/api/",
    version="3.0",
    namespace="https://computing.api.localhost/doc/3.0/",
    families=FAMILIES)
