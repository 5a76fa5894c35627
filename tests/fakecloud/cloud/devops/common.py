"""What the DevOps families share: reading the JSON body and answering objects."""

from cloud.core import ApiError


def body(req):
    """The request's JSON object ({} without a body)."""
    doc = req.document if req.document is not None else {}
    if not isinstance(doc, dict):
        raise ApiError("Client.InvalidParameter", "The body must be a JSON object.")
    return doc


def text(doc, key, required=False):
    """A string member; None when absent or null. Any other JSON type is refused: the
    service types its members strictly."""
    value = doc.get(key)
    if value is None:
        if required:
            raise ApiError("Client.InvalidParameter", "The parameter %s is required." % key)
        return None
    if not isinstance(value, str):
        raise ApiError("Client.InvalidParameter", "The parameter %s must be a string." % key)
    return value


def integer(doc, key, required=False):
    """An integer member (a JSON number without fraction; true and false are no numbers)."""
    value = doc.get(key)
    if value is None:
        if required:
            raise ApiError("Client.InvalidParameter", "The parameter %s is required." % key)
        return None
    if isinstance(value, bool) or not isinstance(value, int):
        raise ApiError("Client.InvalidParameter", "The parameter %s must be an integer." % key)
    return value


def view(obj):
    """An object as the service answers it: without the store's own fields."""
    return {k: v for k, v in obj.items() if not k.startswith("_")}
