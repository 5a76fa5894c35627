"""The read-only lookups: certificates, engine versions with their upgrade targets, and the
orderable DB-instance options (a page at a time, narrowed by their members)."""

from cloud.core import Entries, Family, invalid, marker_page

FAMILY = Family("rdb_lookups")

CERTIFICATES = [
    {"CertificateIdentifier": "rdb-ca-2019", "CertificateType": "CA",
     "Thumbprint": "d4f6c5b2a1e0f9d8c7b6a5f4e3d2c1b0a9f8e7d6", "ValidFrom": "2019-09-19T18:16:53Z",
     "ValidTill": "2024-08-22T17:08:50Z"},
    {"CertificateIdentifier": "rdb-ca-2024", "CertificateType": "CA",
     "Thumbprint": "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", "ValidFrom": "2024-05-01T00:00:00Z",
     "ValidTill": "2034-05-01T00:00:00Z"},
]
VERSIONS = [
    ("MySQL", "5.6.40", "mysql5.6", ["5.7.15"]), ("MySQL", "5.7.15", "mysql5.7", ["8.0.28"]),
    ("MySQL", "8.0.28", "mysql8.0", []), ("postgres", "9.6.24", "postgres9.6", ["11.16"]),
    ("postgres", "11.16", "postgres11", ["13.3"]), ("postgres", "13.3", "postgres13", []),
]
CLASSES = ("db.small", "db.medium", "db.large", "db.e-small", "db.e-medium")


def page(items, form, key):
    shown, marker = marker_page(items, form)
    return {key: shown, "Marker": marker}


@FAMILY.action("DescribeCertificates")
def describe_certificates(state, form, region):
    found = [c for c in CERTIFICATES
             if form.get("CertificateIdentifier") in (None, c["CertificateIdentifier"])]
    out = page(found, form, "Certificates")
    out["Certificates"] = Entries("Certificate", out["Certificates"])
    return out


def version_doc(engine, version, family, targets):
    return {"DBEngineDescription": engine, "DBEngineVersionDescription": "%s %s" % (engine, version),
            "DBParameterGroupFamily": family, "Engine": engine, "EngineVersion": version,
            "Status": "available",
            "ValidUpgradeTarget": Entries("UpgradeTarget", [
                {"AutoUpgrade": False, "Description": "%s %s" % (engine, t), "Engine": engine,
                 "EngineVersion": t, "IsMajorVersionUpgrade": t.split(".")[0] != version.split(".")[0],
                 "DBParameterGroupFamily": next(f for e, v, f, _ in VERSIONS if v == t)}
                for t in targets])}


@FAMILY.action("DescribeDBEngineVersions")
def describe_engine_versions(state, form, region):
    found = [v for v in VERSIONS
             if form.get("Engine") in (None, "", v[0])
             and form.get("EngineVersion") in (None, v[1])
             and form.get("DBParameterGroupFamily") in (None, "", v[2])]
    if form.boolean("DefaultOnly"):
        found = [v for v in found if v == max((w for w in VERSIONS if w[0] == v[0]),
                                              key=lambda w: [int(p) for p in w[1].split(".")])]
    out = page([version_doc(*v) for v in found], form, "DBEngineVersions")
    out["DBEngineVersions"] = Entries("DBEngineVersion", out["DBEngineVersions"])
    return out


@FAMILY.action("DescribeOrderableDBInstanceOptions")
def describe_orderable_options(state, form, region):
    engine = form.get("Engine")
    if engine and engine not in ("MySQL", "postgres"):
        raise invalid("Engine", engine)
    found = []
    for e, version, _, _ in VERSIONS:
        for cls in CLASSES:
            if engine not in (None, "", e) or form.get("EngineVersion") not in (None, version) \
                    or form.get("DBInstanceClass") not in (None, "", cls):
                continue
            found.append({
                "AvailabilityZones": Entries("AvailabilityZone", [
                    {"Name": zone, "UlmixStorageTypes": Entries("UlmixStorageType", [1, 2]),
                     "ProvisionedIopsCapable": False} for zone in ("east-11", "east-12")]),
                "DBInstanceClass": cls, "Engine": e, "EngineVersion": version,
                "LicenseModel": "general-public-license", "MultiAZCapable": True,
                "ReadReplicaCapable": e == "MySQL", "Vpc": False})
    out = page(found, form, "OrderableDBInstanceOptions")
    out["OrderableDBInstanceOptions"] = Entries("OrderableDBInstanceOption",
                                                out["OrderableDBInstanceOptions"])
    return out
