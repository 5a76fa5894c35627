"""Key pairs: create (the service makes the key), import, describe, modify, delete."""

import base64
import binascii
import hashlib
import secrets

from cloud.core import Family, Form, duplicate, invalid

FAMILY = Family("keypairs")
KEY_PAIRS = FAMILY.kind("key_pairs", id_field="key_name", not_found="KeyPair")


def key_fingerprint(material_b64):
    """MD5 fingerprint of an imported public key, as colon-separated hex.

    The key arrives Base64-encoded; inside is either an OpenSSH public key line
    (the fingerprint is taken over its key blob) or raw key bytes."""
    try:
        raw = base64.b64decode("".join(material_b64.split()), validate=True)
    except (binascii.Error, ValueError):
        raise invalid("PublicKeyMaterial", "(not shown)", "The key material is not Base64.")
    if not raw:
        raise invalid("PublicKeyMaterial", "(empty)")
    blob = raw
    try:
        fields = raw.decode("ascii").split()
        if len(fields) >= 2 and (fields[0].startswith("ssh-") or fields[0].startswith("ecdsa-")):
            blob = base64.b64decode(fields[1], validate=True)
    except (UnicodeDecodeError, binascii.Error, ValueError):
        blob = raw
    digest = hashlib.md5(blob).hexdigest()
    return ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))


def make_key_material():
    # A throw-away key of the right look; nothing ever uses it to log in.
    body = base64.encodebytes(secrets.token_bytes(1190)).decode("ascii")
    material = "-----BEGIN RSA PRIVATE KEY-----\n%s-----END RSA PRIVATE KEY-----\n" % body
    public_line = "ssh-rsa " + base64.b64encode(secrets.token_bytes(279)).decode("ascii")
    return material, base64.b64encode(public_line.encode("ascii")).decode("ascii")


@KEY_PAIRS.seeder
def seed_key_pair(state, spec, region):
    pairs = [("KeyName", spec.pop("key_name", "")),
             ("Description", spec.pop("description", "")),
             ("PublicKeyMaterial", spec.pop("public_key_material", None) or make_key_material()[1])]
    return state.find("key_pairs", import_key_pair(state, Form(pairs), region)["keyName"])


@FAMILY.action("ImportKeyPair")
def import_key_pair(state, form, region):
    name = form.required("KeyName")
    material = form.required("PublicKeyMaterial")
    if not name:
        raise invalid("KeyName", name)
    table = state.table("key_pairs")
    if name in table:
        raise duplicate("KeyName", name, "key pair")
    fingerprint = key_fingerprint(material)
    table[name] = {"key_name": name, "fingerprint": fingerprint,
                   "description": form.get("Description", "")}
    return {"keyName": name, "keyFingerprint": fingerprint}


@FAMILY.action("CreateKeyPair")
def create_key_pair(state, form, region):
    name = form.required("KeyName")
    form.required("Password")
    material, public = make_key_material()
    out = import_key_pair(state, Form([("KeyName", name), ("PublicKeyMaterial", public),
                                       ("Description", form.get("Description", ""))]), region)
    return {"keyName": out["keyName"], "keyFingerprint": out["keyFingerprint"],
            "keyMaterial": material, "description": form.get("Description", "")}


@FAMILY.action("DescribeKeyPairs")
def describe_key_pairs(state, form, region):
    selected = state.described(form, "KeyName", "key_pairs", {
        "key-name": lambda k: k["key_name"], "fingerprint": lambda k: k["fingerprint"]})
    items = []
    for kp in selected:
        users = [{"instanceId": i["instance_id"], "regionName": i["region"]}
                 for i in state.table("instances").values() if i["key_name"] == kp["key_name"]]
        items.append({"keyName": kp["key_name"], "keyFingerprint": kp["fingerprint"],
                      "description": kp["description"], "instancesSet": users})
    return {"keySet": items}


@FAMILY.action("UlmixModifyKeyPairAttribute")
def modify_key_pair(state, form, region):
    attribute = form.required("Attribute")
    name = form.required("KeyName")
    value = form.required("Value")
    kp = state.find("key_pairs", name)
    if attribute != "description":
        raise invalid("Attribute", attribute)
    kp["description"] = value
    return {"attribute": attribute, "value": value, "return": True}


@FAMILY.action("DeleteKeyPair")
def delete_key_pair(state, form, region):
    name = form.required("KeyName")
    state.find("key_pairs", name)
    state.remove("key_pairs", name)
    return {"return": True}
