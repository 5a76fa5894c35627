"""Images: a fixed catalogue (the config's "images" replaces it), described by id,
name, owner and filters."""

from cloud.core import (DEFAULT_ACCOUNT, OTHER_ACCOUNT, STANDARD_OWNER, Family, apply_filters,
                        not_found)

FAMILY = Family("images")
IMAGES = FAMILY.kind("images", id_field="image_id", not_found="Image")

DEFAULT_IMAGES = [
    {"image_id": "1001", "name": "Ubuntu Server 22.04 LTS", "owner_id": STANDARD_OWNER,
     "platform": "ubuntu", "is_public": True, "description": "Standard Ubuntu image"},
    {"image_id": "1002", "name": "Rocky Linux 9", "owner_id": STANDARD_OWNER,
     "platform": "rockylinux", "is_public": True, "description": "Standard Rocky Linux image"},
    {"image_id": "1003", "name": "Windows Server 2022 Standard", "owner_id": STANDARD_OWNER,
     "platform": "windows", "is_public": True, "description": "Standard Windows image"},
    {"image_id": "1004", "name": "Shared Base Image", "owner_id": STANDARD_OWNER,
     "platform": "ubuntu", "is_public": True, "description": "Standard base image"},
    {"image_id": "2001", "name": "my-web-image", "owner_id": DEFAULT_ACCOUNT,
     "platform": "ubuntu", "is_public": False, "description": "Own web server image"},
    {"image_id": "2002", "name": "Shared Base Image", "owner_id": DEFAULT_ACCOUNT,
     "platform": "ubuntu", "is_public": False, "description": "Own copy of the base image"},
    {"image_id": "3001", "name": "partner-appliance", "owner_id": OTHER_ACCOUNT,
     "platform": "other", "is_public": True, "description": "Image shared by another user"},
]


def add_image(state, spec):
    if not spec.get("image_id"):
        raise ValueError("an image needs an image_id")
    image = {"image_id": str(spec["image_id"]), "name": spec.get("name", ""),
             "owner_id": spec.get("owner_id", DEFAULT_ACCOUNT),
             "platform": spec.get("platform", "linux"),
             "is_public": bool(spec.get("is_public", False)),
             "description": spec.get("description", ""),
             "state": spec.get("state", "available"),
             "size": str(spec.get("size", 40)),
             "root_device_name": spec.get("root_device_name", "/dev/sda1")}
    state.table("images")[image["image_id"]] = image
    return image


@FAMILY.on_init
def load_catalogue(state, config):
    for image in config.get("images", DEFAULT_IMAGES):
        add_image(state, image)


@IMAGES.seeder
def seed_image(state, spec, region):
    image = add_image(state, spec)
    spec.clear()  # the catalogue's own fields, taken as they come
    return image


def owned(image, owners):
    for owner in owners:
        if owner == "self" and image["owner_id"] == DEFAULT_ACCOUNT:
            return True
        if owner == "other" and image["owner_id"] not in (DEFAULT_ACCOUNT, STANDARD_OWNER):
            return True
        if owner == image["owner_id"]:
            return True
    return False


@FAMILY.action("DescribeImages")
def describe_images(state, form, region):
    table = state.table("images")
    images = list(table.values())
    ids = form.text_list("ImageId")
    if ids:
        for image_id in ids:
            if image_id not in table:
                raise not_found("Image", image_id)
        images = [i for i in images if i["image_id"] in ids]
    names = [n for n in (form.text_list("ImageName") or []) if n]
    if names:
        images = [i for i in images if i["name"] in names]
    owners = [o for o in (form.text_list("Owner") or []) if o]
    if owners:
        images = [i for i in images if owned(i, owners)]
    images = apply_filters(images, form.filters(), {
        "image-id": lambda i: i["image_id"], "name": lambda i: i["name"],
        "owner-id": lambda i: i["owner_id"], "platform": lambda i: i["platform"],
        "state": lambda i: i["state"]})
    items = []
    for i in images:
        items.append({
            "imageId": i["image_id"], "imageLocation": i["name"], "imageState": i["state"],
            "imageOwnerId": i["owner_id"], "isPublic": i["is_public"],
            "architecture": "x86_64", "imageType": "machine", "platform": i["platform"],
            "name": i["name"], "description": i["description"],
            "rootDeviceType": "ebs", "rootDeviceName": i["root_device_name"],
            "ulmixImageSize": i["size"], "productCodes": [],
            "blockDeviceMapping": [{"deviceName": i["root_device_name"],
                                    "ebs": {"snapshotId": "", "volumeSize": i["size"],
                                            "deleteOnTermination": "true"}}]})
    return {"imagesSet": items}
