"""Identities: domains and e-mail addresses, their verification and DKIM.

An identity is `Pending` after its verification starts and `Success` after the delay
`mail_verify`; a domain's DKIM is `NotStarted` until VerifyDomainDkim, then `Pending`
and `Success` after `mail_dkim`. Attribute reads leave identities they do not know out
of their entries; DeleteIdentity of an unknown identity succeeds.
"""

import base64
import re
import secrets

from cloud.core import ApiError, Entries, Family

FAMILY = Family("mevra_identities", delays={"mail_verify": 0.0, "mail_dkim": 0.0})
IDENTITIES = FAMILY.kind("mail_identities", id_field="identity", not_found="Identity")

DOMAIN_RE = re.compile(r"^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\.)+"
                       r"[A-Za-z]{2,63}$")
ADDRESS_RE = re.compile(r"^[^@\s]+@([^@\s]+)$")
MAX_IDENTITIES = 100


def invalid(message):
    return ApiError("InvalidParameterValue", message)


def required(form, key):
    value = form.get(key)
    if value is None:
        raise ApiError("MissingParameter", "The parameter %s is required." % key)
    return value


def domain_of(identity):
    match = ADDRESS_RE.match(identity)
    return match.group(1) if match else identity


def key_of(identity):
    """Domains and the domain part of addresses compare without regard to case."""
    match = ADDRESS_RE.match(identity)
    if match:
        return identity[:-len(match.group(1))] + match.group(1).lower()
    return identity.lower()


def find(state, identity):
    return state.table("mail_identities").get(key_of(identity))


def add_identity(state, identity, kind):
    table = state.table("mail_identities")
    obj = table.get(key_of(identity))
    if obj is None:
        obj = {"identity": identity, "type": kind, "verification_status": "Pending",
               "verification_token": None, "dkim_enabled": False, "dkim_status": "NotStarted",
               "dkim_tokens": [], "order": state.next_number()}
        if kind == "Domain":
            obj["verification_token"] = base64.b64encode(secrets.token_bytes(32)).decode()
        table[key_of(identity)] = obj
        state.schedule(obj, "mail_verify", {"verification_status": "Success"})
    return obj


def check_domain(domain):
    if not DOMAIN_RE.match(domain):
        raise invalid("Invalid domain name %s." % domain)


@FAMILY.action("VerifyDomainIdentity")
def verify_domain_identity(state, form, region):
    domain = required(form, "Domain")
    check_domain(domain)
    obj = add_identity(state, domain, "Domain")
    return {"VerificationToken": obj["verification_token"]}


@FAMILY.action("VerifyEmailIdentity")
def verify_email_identity(state, form, region):
    address = required(form, "EmailAddress")
    match = ADDRESS_RE.match(address)
    if not match or not DOMAIN_RE.match(match.group(1)):
        raise invalid("Invalid email address <%s>." % address)
    add_identity(state, address, "EmailAddress")
    return {}


def settle_dkim(obj):
    obj["dkim_status"] = "Success"
    obj["verification_status"] = "Success"


@FAMILY.action("VerifyDomainDkim")
def verify_domain_dkim(state, form, region):
    domain = required(form, "Domain")
    check_domain(domain)
    obj = add_identity(state, domain, "Domain")
    if not obj["dkim_tokens"]:
        obj["dkim_tokens"] = [secrets.token_hex(16) for _ in range(3)]
    if obj["dkim_status"] != "Success":
        obj["dkim_status"] = "Pending"
        # An object has one pending change: a verification still under way ends with the DKIM.
        state.schedule(obj, "mail_dkim", settle_dkim)
    return {"DkimTokens": list(obj["dkim_tokens"])}


def identities_of(form):
    names = form.member_list("Identities")
    if names is None:
        raise ApiError("MissingParameter", "The parameter Identities is required.")
    if len(names) > MAX_IDENTITIES:
        raise invalid("At most %d identities can be asked for at once." % MAX_IDENTITIES)
    return [n for n in dict.fromkeys(names)]


@FAMILY.action("GetIdentityDkimAttributes")
def get_identity_dkim_attributes(state, form, region):
    entries = Entries("entry")
    for name in identities_of(form):
        obj = find(state, name)
        if obj is None:
            continue
        value = {"DkimEnabled": obj["dkim_enabled"],
                 "DkimVerificationStatus": obj["dkim_status"]}
        if obj["dkim_tokens"]:
            value["DkimTokens"] = list(obj["dkim_tokens"])
        entries.append({"key": name, "value": value})
    return {"DkimAttributes": entries}


@FAMILY.action("GetIdentityVerificationAttributes")
def get_identity_verification_attributes(state, form, region):
    entries = Entries("entry")
    for name in identities_of(form):
        obj = find(state, name)
        if obj is None:
            continue
        entries.append({"key": name, "value": {
            "VerificationStatus": obj["verification_status"],
            "VerificationToken": obj["verification_token"]}})
    return {"VerificationAttributes": entries}


@FAMILY.action("SetIdentityDkimEnabled")
def set_identity_dkim_enabled(state, form, region):
    name = required(form, "Identity")
    enabled = required(form, "DkimEnabled")
    if enabled not in ("true", "false"):
        raise invalid("DkimEnabled must be true or false, not %s." % enabled)
    obj = find(state, name)
    if obj is None:
        raise invalid("Identity <%s> does not exist." % name)
    obj["dkim_enabled"] = enabled == "true"
    return {}


@FAMILY.action("ListIdentities")
def list_identities(state, form, region):
    kind = form.get("IdentityType")
    if kind not in (None, "EmailAddress", "Domain"):
        raise invalid("IdentityType must be EmailAddress or Domain, not %s." % kind)
    limit = form.integer("MaxItems", 1000)
    if not 1 <= limit <= 1000:
        raise invalid("MaxItems must be from 1 to 1000.")
    start = 0
    token = form.get("NextToken")
    if token:
        try:
            start = int(base64.b64decode(token.encode(), validate=True).decode())
        except (ValueError, UnicodeDecodeError):
            raise invalid("The NextToken %s is not valid." % token)
    found = sorted((o for o in state.table("mail_identities").values()
                    if kind is None or o["type"] == kind), key=lambda o: o["order"])
    page = found[start:start + limit]
    more = start + limit < len(found)
    return {"Identities": [o["identity"] for o in page],
            "NextToken": base64.b64encode(str(start + limit).encode()).decode() if more else None}


@FAMILY.action("DeleteIdentity")
def delete_identity(state, form, region):
    name = required(form, "Identity")
    if find(state, name) is not None:
        state.remove("mail_identities", key_of(name))
    return {}


@IDENTITIES.seeder
def seed_identity(state, spec, region):
    identity = spec.pop("identity", "example.com")
    kind = "EmailAddress" if ADDRESS_RE.match(identity) else "Domain"
    obj = add_identity(state, identity, kind)
    obj["verification_status"] = "Success"
    return obj
