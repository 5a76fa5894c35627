"""Event subscriptions (create, modify, describe, delete, add and remove source identifiers),
event categories and events. Subscriptions change at once. Every DB-instance and snapshot
change that the fake makes is an event (the `events` table, newest last)."""

from cloud.core import (ApiError, Entries, Family, duplicate, invalid, marker_page, not_found,
                        now_text)

FAMILY = Family("events")
SUBSCRIPTIONS = FAMILY.kind("event_subscriptions", id_field="name",
                            not_found="SubscriptionName")
EVENTS = FAMILY.kind("events", id_field="id", not_found="Event")

SOURCE_TYPES = ("db-instance", "db-parameter-group", "db-security-group", "db-snapshot")
CATEGORIES = {
    "db-instance": ["availability", "backup", "configuration change", "creation", "deletion",
                    "failover", "maintenance", "notification", "recovery", "restoration"],
    "db-parameter-group": ["configuration change"],
    "db-security-group": ["configuration change", "failure"],
    "db-snapshot": ["creation", "deletion", "notification", "restoration"],
}
SORT_KEYS = ("SubscriptionName", "SourceType", "Enabled", "SubscriptionCreationTime")


def document(sub):
    return {"CustSubscriptionId": sub["name"], "Enabled": sub["enabled"],
            "EventCategoriesList": Entries("EventCategory", sub["categories"]),
            "UlmixDescription": sub["description"],
            "UlmixEmailAddressesList": Entries("UlmixEmailAddress", sub["emails"]),
            "SourceIdsList": Entries("SourceId", sub["sources"]),
            "SourceType": sub["source_type"], "Status": "active",
            "SubscriptionCreationTime": sub["created"]}


def checked_source_type(form):
    kind = form.get("SourceType")
    if kind and kind not in SOURCE_TYPES:
        raise invalid("SourceType", kind)
    return kind or None


def checked_categories(categories, kind):
    known = set(CATEGORIES.get(kind, [])) if kind else {c for v in CATEGORIES.values() for c in v}
    for c in categories or []:
        if c not in known:
            raise invalid("EventCategories", c)
    return list(categories or [])


@FAMILY.action("CreateEventSubscription")
def create_subscription(state, form, region):
    name = form.required("SubscriptionName")
    emails = form.member_list("UlmixEmailAddresses")
    if emails is None:
        raise ApiError("Client.InvalidParameterNull.UlmixEmailAddresses",
                       "The parameter 'UlmixEmailAddresses' is required.")
    if name in state.table("event_subscriptions"):
        raise duplicate("SubscriptionName", name, "event subscription")
    kind = checked_source_type(form)
    sub = {"name": name, "emails": emails, "source_type": kind,
           "enabled": form.boolean("Enabled") is not False,
           "categories": checked_categories(form.member_list("EventCategories"), kind),
           "description": form.get("UlmixDescription"),
           "sources": form.member_list("SourceIds") or [], "created": now_text()}
    state.table("event_subscriptions")[name] = sub
    return {"EventSubscription": document(sub)}


@FAMILY.action("ModifyEventSubscription")
def modify_subscription(state, form, region):
    sub = state.find("event_subscriptions", form.required("SubscriptionName"))
    if form.has("SourceType"):
        sub["source_type"] = checked_source_type(form)
    if form.boolean("Enabled") is not None:
        sub["enabled"] = form.boolean("Enabled")
    for key, field in (("EventCategories", "categories"), ("UlmixEmailAddresses", "emails"),
                       ("UlmixSourceIds", "sources")):
        values = form.member_list(key)
        if values is not None:
            sub[field] = values
    sub["categories"] = checked_categories(sub["categories"], sub["source_type"])
    if form.has("UlmixDescription"):
        sub["description"] = form.get("UlmixDescription")
    return {"EventSubscription": document(sub)}


@FAMILY.action("DeleteEventSubscription")
def delete_subscription(state, form, region):
    sub = state.remove("event_subscriptions",
                       state.find("event_subscriptions", form.required("SubscriptionName"))["name"])
    return {"EventSubscription": dict(document(sub), Status="deleting")}


@FAMILY.action("AddSourceIdentifierToSubscription")
def add_source(state, form, region):
    sub = state.find("event_subscriptions", form.required("SubscriptionName"))
    source = form.required("SourceIdentifier")
    if source not in sub["sources"]:
        sub["sources"].append(source)
    return {"EventSubscription": document(sub)}


@FAMILY.action("RemoveSourceIdentifierFromSubscription")
def remove_source(state, form, region):
    sub = state.find("event_subscriptions", form.required("SubscriptionName"))
    source = form.required("SourceIdentifier")
    if source not in sub["sources"]:
        raise not_found("SourceIdentifier", source)
    sub["sources"].remove(source)
    return {"EventSubscription": document(sub)}


@FAMILY.action("DescribeEventSubscriptions")
def describe_subscriptions(state, form, region):
    name = form.get("SubscriptionName")
    found = ([state.find("event_subscriptions", name)] if name is not None
             else list(state.table("event_subscriptions").values()))
    fields = {"SubscriptionName": lambda s: s["name"], "SourceType": lambda s: s["source_type"],
              "Enabled": lambda s: "true" if s["enabled"] else "false",
              "UlmixDescription": lambda s: s["description"],
              "SubscriptionCreationTime": lambda s: s["created"]}
    for f in form.member_records("UlmixFilters.Filter"):
        field = f.get("FilterName")
        if not field and f.get("FilterValue") is None:
            continue
        if field not in fields or field == "SubscriptionCreationTime":
            raise invalid("FilterName", field)
        found = [s for s in found if (fields[field](s) or "") == (f.get("FilterValue") or "")]
    key = form.get("ULmixSortKey") or "SubscriptionName"
    if key not in SORT_KEYS:
        raise invalid("ULmixSortKey", key)
    found.sort(key=lambda s: str(fields[key](s) or ""), reverse=form.integer("UlmixSortDesc") == 1)
    page, marker = marker_page(found, form)
    return {"EventSubscriptionsList": Entries("EventSubscription", [document(s) for s in page]),
            "Marker": marker}


@FAMILY.action("DescribeEventCategories")
def describe_categories(state, form, region):
    kind = checked_source_type(form)
    kinds = [kind] if kind else list(SOURCE_TYPES)
    return {"EventCategoriesMapList": Entries("EventCategoriesMap", [
        {"EventCategories": Entries("EventCategory", CATEGORIES[k]), "SourceType": k}
        for k in kinds])}


def record_event(state, source_type, source, category, message):
    """Called by the other RDB families for every change they make."""
    number = state.next_number()
    state.table("events")[str(number)] = {
        "id": str(number), "date": now_text(), "source_type": source_type, "source": source,
        "categories": [category], "message": message}


@FAMILY.action("DescribeEvents")
def describe_events(state, form, region):
    found = sorted(state.table("events").values(), key=lambda e: int(e["id"]))
    kind = form.get("SourceType")
    if kind:
        if kind not in SOURCE_TYPES:
            raise invalid("SourceType", kind)
        found = [e for e in found if e["source_type"] == kind]
    if form.get("SourceIdentifier"):
        found = [e for e in found if e["source"] == form.get("SourceIdentifier")]
    wanted = form.member_list("EventCategories")
    if wanted:
        found = [e for e in found if set(wanted) & set(e["categories"])]
    page, marker = marker_page(found, form)
    return {"Events": Entries("Event", [
        {"Date": e["date"], "EventCategories": Entries("EventCategory", e["categories"]),
         "Message": e["message"], "SourceIdentifier": e["source"], "SourceType": e["source_type"]}
        for e in page]),
        "Marker": marker}


@SUBSCRIPTIONS.seeder
def seed_subscription(state, spec, region):
    from cloud.core import Form
    name = spec.pop("name", "sub1")
    create_subscription(state, Form([("SubscriptionName", name),
                                     ("UlmixEmailAddresses.member.1",
                                      spec.pop("email", "ops@example.com"))]), region)
    return state.find("event_subscriptions", name)
