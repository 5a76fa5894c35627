"""SSL certificates: upload (certificate, private key, optional CA certificate),
order, describe, read one attribute, download a file, change the description,
delete, and the corporate information that orders need. The private key is kept
out of the state dump and the request log, and no answer but a download of file
type 1 ever shows it. An ordered certificate is "applying" until its delay is over."""

import hashlib

from cloud.core import ApiError, Family, invalid, now_text

FAMILY = Family("sslcertificates", delays={"ssl_issue": 0.0},   # applying -> issued
                secret_params=("Key",))
CERTIFICATES = FAMILY.kind("ssl_certificates", id_field="fqdn_id", not_found="SslCertificate")

CORPORATE_FIELDS = ("AlphabetName1", "AlphabetName2", "City", "CorpGrade", "CorpName",
                    "DivisionName", "EmailAddress", "KanaName1", "KanaName2", "Name1", "Name2",
                    "PhoneNumber", "PostName", "Pref", "PresidentName1", "PresidentName2",
                    "Zip1", "Zip2")
SUBJECT_FIELDS = ("CountryName", "EmailAddress", "LocationName", "OrganizationName",
                  "OrganizationUnitName", "StateName")


@FAMILY.on_init
def start_empty(state, config):
    state.corporate_info = None


def lower_first(name):
    return name[:1].lower() + name[1:]


def pem_body(text, param, kinds):
    """Checks that `text` is a PEM block of one of `kinds`; never repeats the text."""
    for kind in kinds:
        if "-----BEGIN %s-----" % kind in text and "-----END %s-----" % kind in text:
            return
    raise ApiError("Client.InvalidParameterValue." + param,
                   "The parameter '%s' is not a PEM %s." % (param, kinds[0].lower()))


def new_certificate(state, fqdn, region):
    number = state.next_number()
    cert = {"fqdn_id": "SSL%06d" % number, "fqdn": fqdn, "description": "",
            "cert_state": "applying", "upload_state": False, "ca_state": False,
            "cert_authority": "", "count": 1, "key_length": 2048,
            "subject": {lower_first(f): "" for f in SUBJECT_FIELDS},
            "start_date": now_text(), "end_date": now_text(), "validity_term": 12,
            "certificate": "", "_key": "", "ca": "", "region": region}
    state.table("ssl_certificates")[cert["fqdn_id"]] = cert
    return cert


@CERTIFICATES.seeder
def seed_certificate(state, spec, region):
    # "key" seeds the private key, which the state dump never shows.
    cert = new_certificate(state, spec.pop("fqdn", "seeded.example.jp"), region)
    if "fqdn_id" in spec:
        state.rename("ssl_certificates", cert, spec.pop("fqdn_id"))
    cert.update({"cert_state": "issued", "upload_state": True,
                 "certificate": "-----BEGIN CERTIFICATE-----\nseeded\n-----END CERTIFICATE-----\n",
                 "_key": spec.pop("key", None)
                 or "-----BEGIN PRIVATE KEY-----\nseeded\n-----END PRIVATE KEY-----\n"})
    return cert


@FAMILY.action("UploadSslCertificate")
def upload_certificate(state, form, region):
    certificate = form.required("Certificate")
    key = form.required("Key")
    pem_body(certificate, "Certificate", ("CERTIFICATE",))
    pem_body(key, "Key", ("PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE KEY"))
    ca = form.get("Ca") or ""
    if ca:
        pem_body(ca, "Ca", ("CERTIFICATE",))
    number = len(state.table("ssl_certificates")) + 1
    cert = new_certificate(state, "upload%d.example.jp" % number, region)
    cert.update({"cert_state": "issued", "upload_state": True, "ca_state": bool(ca),
                 "certificate": certificate, "_key": key, "ca": ca})
    fingerprint = hashlib.sha1(key.encode("utf-8")).hexdigest()
    return {"fqdnId": cert["fqdn_id"], "fqdn": cert["fqdn"],
            "keyFingerprint": ":".join(fingerprint[i:i + 2] for i in range(0, 40, 2))}


@FAMILY.action("CreateSslCertificate")
def create_certificate(state, form, region):
    fqdn = form.required("Fqdn")
    if state.corporate_info is None:
        raise ApiError("Client.Inoperable.CorporateInfo",
                       "Register the corporate information before ordering a certificate.")
    cert = new_certificate(state, fqdn, region)
    cert["cert_authority"] = form.get("CertAuthority") or "1"
    cert["count"] = form.integer("Count", 1)
    cert["key_length"] = form.integer("KeyLength", 2048)
    cert["validity_term"] = form.integer("ValidityTerm", 12)
    for field in SUBJECT_FIELDS:
        cert["subject"][lower_first(field)] = form.get("CertInfo." + field) or ""
    state.schedule(cert, "ssl_issue", {"cert_state": "issued"})
    return {"fqdnId": cert["fqdn_id"], "fqdn": fqdn, "certState": cert["cert_state"],
            "certAuthority": cert["cert_authority"],
            "approverEmailAddress": form.get("ApproverEmailAddress") or "",
            "validityTerm": cert["validity_term"]}


def entry_doc(cert):
    return {"fqdnId": cert["fqdn_id"], "fqdn": cert["fqdn"], "count": cert["count"],
            "certAuthority": cert["cert_authority"], "certState": cert["cert_state"],
            "period": {"startDate": cert["start_date"], "endDate": cert["end_date"],
                       "validityTerm": cert["validity_term"]},
            "keyLength": cert["key_length"], "uploadState": cert["upload_state"],
            "description": cert["description"], "caState": cert["ca_state"],
            "certInfo": cert["subject"]}


@FAMILY.action("DescribeSslCertificates")
def describe_certificates(state, form, region):
    # Unknown identifiers are no error here: the listing simply leaves them out.
    ids = form.text_list("FqdnId")
    fqdns = form.text_list("Fqdn")
    certs = list(state.table("ssl_certificates").values())
    if ids:
        certs = [c for c in certs if c["fqdn_id"] in ids]
    if fqdns:
        certs = [c for c in certs if c["fqdn"] in fqdns]
    return {"certsSet": [entry_doc(c) for c in certs]}


@FAMILY.action("DescribeSslCertificateAttribute")
def describe_attribute(state, form, region):
    cert = state.find("ssl_certificates", form.required("FqdnId"))
    entry = entry_doc(cert)
    wrapped = {"caState", "certAuthority", "certState", "count", "keyLength", "uploadState",
               "description"}
    attributes = ["certAuthority", "count", "certState", "period", "keyLength",
                  "uploadState", "description", "certInfo", "caState"]
    asked = form.get("Attribute") or ""
    if asked == "validityTerm":
        asked = "period"
    if asked and asked not in attributes:
        raise invalid("Attribute", asked)
    doc = {"fqdnId": cert["fqdn_id"], "fqdn": cert["fqdn"]}
    for name in [asked] if asked else attributes:
        doc[name] = {"value": entry[name]} if name in wrapped else entry[name]
    return doc


@FAMILY.action("DownloadSslCertificate")
def download_certificate(state, form, region):
    cert = state.find("ssl_certificates", form.required("FqdnId"))
    file_type = form.required("FileType")
    files = {"1": cert["_key"], "2": cert["ca"], "3": cert["certificate"]}
    if file_type not in files:
        raise invalid("FileType", file_type)
    if not files[file_type]:
        raise ApiError("Client.InvalidParameterNotFound.SslCertificate",
                       "The certificate '%s' has no file of the type %s."
                       % (cert["fqdn_id"], file_type))
    return {"fqdnId": cert["fqdn_id"], "fqdn": cert["fqdn"], "fileData": files[file_type]}


@FAMILY.action("ModifySslCertificateAttribute")
def modify_certificate(state, form, region):
    cert = state.find("ssl_certificates", form.required("FqdnId"))
    if form.has("Description.Value"):
        cert["description"] = form.get("Description.Value")
    return {"return": True}


@FAMILY.action("DeleteSslCertificate")
def delete_certificate(state, form, region):
    cert = state.find("ssl_certificates", form.required("FqdnId"))
    state.remove("ssl_certificates", cert["fqdn_id"])
    return {"return": True}


def corporate_doc(info):
    return {lower_first(k): v for k, v in info.items()}


@FAMILY.action("RegisterCorporateInfoForCertificate")
def register_corporate_info(state, form, region):
    if form.boolean("Agreement") is not True:
        raise invalid("Agreement", form.get("Agreement", ""), "The terms must be agreed to.")
    info = {field: form.required(field) for field in CORPORATE_FIELDS}
    info["TdbCode"] = form.get("TdbCode") or ""
    state.corporate_info = info
    return corporate_doc(info)


@FAMILY.action("UlmixDescribeCorporateInfoForCertificate")
def describe_corporate_info(state, form, region):
    if state.corporate_info is None:
        raise ApiError("Client.InvalidParameterNotFound.CorporateInfo",
                       "No corporate information is registered.")
    return corporate_doc(state.corporate_info)
