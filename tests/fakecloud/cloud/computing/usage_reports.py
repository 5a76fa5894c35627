"""The usage report (DescribeUsage) and the resources report (DescribeResources), made from the
objects the other families hold, with monthly rates per object, plus charges added out of band
(kind `usage_charges`) to the list sections of their month, which is how a test gets a charge
beyond 32 bits. The network flow of the account is a fixed 3 GiB, beyond 32 bits too."""

from collections import Counter

from cloud.core import Family, invalid, now_text

FAMILY = Family("usage_reports")
CHARGES = FAMILY.kind("usage_charges", id_field="charge_id", not_found="ChargeId")

NETWORK_FLOW_BYTES = 3 * 1024 ** 3
INSTANCE_RATE = 1650       # per instance and month
VOLUME_RATE_PER_GB = 11    # per GB and month
ADDRESS_RATE = 550
# The list sections that out-of-band charges can join, by their element path.
SECTIONS = {
    "extraCharge": ("extraChargeInfo", "extraChargeMonthlyRateSet"),
    "patternAuth": ("patternAuthInfo", "patternAuthSet"),
    "premiumSupport": ("premiumSupportInfo", "premiumSupportSet"),
    "license": ("licenseInfo", "licenseMonthlyRateSet"),
    "networkFlow": ("networkInfo", "networkFlowSet"),
    "keepImage": ("imageInfo", "keepImageSet"),
}


def _table(state, kind):
    return state.tables.get(kind) or {}


@CHARGES.seeder
def seed_charge(state, spec, region):
    section = spec.pop("section", "extraCharge")
    if section not in SECTIONS:
        raise ValueError("section must be one of %s" % ", ".join(SECTIONS))
    charge = {"charge_id": state.unique("chg"), "section": section,
              "year_month": spec.pop("year_month", now_text()[:7]),
              "type": spec.pop("type", "extra"), "unit": spec.pop("unit", "JPY"),
              "value": int(spec.pop("value", 1)), "charge": int(spec.pop("charge", 0))}
    state.table("usage_charges")[charge["charge_id"]] = charge
    return charge


def _month(form):
    month = form.get("YearMonth") or now_text()[:7]
    if len(month) != 7 or month[4] != "-" or not (month[:4] + month[5:]).isdigit():
        raise invalid("YearMonth", month)
    return month


def _rate(kind, unit, value, charge):
    return {"type": kind, "unit": unit, "value": value, "charge": charge}


@FAMILY.action("DescribeUsage")
def describe_usage(state, form, region):
    month = _month(form)
    with_charges = form.boolean("IsCharge") is not False
    instances = Counter(i["instance_type"] for i in _table(state, "instances").values())
    volumes = list(_table(state, "volumes").values())
    gigabytes = sum(int(v["size"]) for v in volumes)
    sections = {
        "instanceInfo": {"instanceMonthlyRateSet": [
            _rate(t, "instance", n, n * INSTANCE_RATE) for t, n in sorted(instances.items())]},
        "volumeInfo": {"volumeSet": [_rate("disk", "GB", gigabytes,
                                           gigabytes * VOLUME_RATE_PER_GB)]},
        "elasticIpInfo": {"elasticIpSet": [
            _rate("elastic", "address", len(_table(state, "addresses")),
                  len(_table(state, "addresses")) * ADDRESS_RATE)]},
        "networkInfo": {"networkFlowSet": [_rate("internet", "byte", NETWORK_FLOW_BYTES, 0)]},
    }
    for charge in state.table("usage_charges").values():
        if charge["year_month"] != month:
            continue
        outer, inner = SECTIONS[charge["section"]]
        sections.setdefault(outer, {}).setdefault(inner, []).append(
            _rate(charge["type"], charge["unit"], charge["value"], charge["charge"]))
    total = sum(r["charge"] for s in sections.values() for rows in s.values() for r in rows)
    if not with_charges:
        for s in sections.values():
            for rows in s.values():
                for r in rows:
                    r["charge"] = None
    report = {"yearMonth": month,
              "chargeDetailInfo": {"chargeDetail": {"charge": total if with_charges else None,
                                                    "value": len(sections)}}}
    report.update(sections)
    return report


@FAMILY.action("DescribeResources")
def describe_resources(state, form, region):
    def counted(kind, field):
        return [{"type": t, "count": n} for t, n in sorted(Counter(
            str(o.get(field, "")) for o in _table(state, kind).values()).items())]

    volumes = _table(state, "volumes").values()
    return {"resourceInfo": {
        "addDiskCount": len(volumes),
        "addDiskTotalSize": sum(int(v["size"]) for v in volumes),
        "autoScaleCount": len(_table(state, "auto_scaling_groups")),
        "customizeImageCount": sum(1 for i in _table(state, "images").values()
                                   if not i.get("is_public")),
        "dynamicIpCount": sum(1 for i in _table(state, "instances").values()
                              if i.get("ip_type") == "static"),
        "elasticIpItemSet": [{"type": "elastic", "count": len(_table(state, "addresses"))}],
        "elasticLoadBalancerCount": len(_table(state, "elastic_load_balancers")),
        "instanceBackupRuleCount": len(_table(state, "instance_backup_rules")),
        "instanceItemSet": counted("instances", "instance_type"),
        "loadBalancerCount": len(_table(state, "load_balancers")),
        "monitoringRuleCount": len(_table(state, "alarms")),
        "networkFlowAmount": NETWORK_FLOW_BYTES,
        "networkInterfaceItemSet": [{"type": "standard",
                                     "count": len(_table(state, "network_interfaces"))}],
        "premiumSupportSet": [],
        "privateLanCount": len(_table(state, "private_lans")),
        "remoteAccessVpnGatewaySet": counted("remote_access_vpn_gateways", "type"),
        "routerItemSet": counted("routers", "type"),
        "securityGroupCount": len(_table(state, "security_groups")),
        "sslCertCount": len(_table(state, "ssl_certificates")),
        "vpnGatewayItemSet": counted("vpn_gateways", "type"),
    }}
