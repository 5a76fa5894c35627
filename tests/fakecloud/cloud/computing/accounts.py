"""Account-wide calls: the users associated with a function ("LB" only; answers in the
load-balancer style), the user activity log (one entry per association change), the service
status of a period of days, and the availability zones and regions."""

import datetime
import uuid

from cloud.core import (DEFAULT_ACCOUNT, ApiError, Family, QueryResult, apply_filters, duplicate,
                        invalid, missing, not_found, now_text)

FAMILY = Family("accounts")
ASSOCIATIONS = FAMILY.kind("user_associations", id_field="function_name",
                           not_found="FunctionName")
ACTIVITIES = FAMILY.kind("user_activities", id_field="uuid", not_found="Uuid")

# The account's users; only these can be associated.
ACCOUNT_USERS = ("user01", "user02", "user03")
FUNCTIONS = ("LB",)
REGIONS = ("jp-east-1", "jp-east-2", "jp-east-3", "jp-east-4", "jp-west-1", "jp-west-2",
           "us-east-1")
# Zone names whose state is not "available", with the message the zone carries.
IMPAIRED_ZONES = {"jp-west-2b": "Scheduled maintenance"}


def _function(form):
    name = form.required("FunctionName")
    if name not in FUNCTIONS:
        raise invalid("FunctionName", name)
    return name


def _requested_users(form):
    users = [u.get("UserId") for u in form.record_list("Users.member")]
    if not users and form.get("Users.member") is None:
        raise missing("Users")
    for user in users:
        if user not in ACCOUNT_USERS:
            raise not_found("UserId", user)
    return users


def _association(state, function):
    table = state.table("user_associations")
    return table.setdefault(function, {"function_name": function, "user_ids": []})


def _record(state, operation):
    entry = {"uuid": str(uuid.uuid4()), "category": "Account", "date_time": now_text(),
             "operation": operation, "operator": DEFAULT_ACCOUNT, "result": True,
             "ip_address": "127.0.0.1", "service": "computing"}
    state.table("user_activities")[entry["uuid"]] = entry


def _users_result(assoc):
    return QueryResult({"Users": [{"UserId": u} for u in assoc["user_ids"]]})


@FAMILY.action("AssociateUsers")
def associate_users(state, form, region):
    assoc = _association(state, _function(form))
    for user in _requested_users(form):
        if user in assoc["user_ids"]:
            raise duplicate("UserId", user, "associated user")
        assoc["user_ids"].append(user)
    _record(state, "AssociateUsers")
    return _users_result(assoc)


@FAMILY.action("DissociateUsers")
def dissociate_users(state, form, region):
    assoc = _association(state, _function(form))
    for user in _requested_users(form):
        if user not in assoc["user_ids"]:
            raise not_found("UserId", user)
        assoc["user_ids"].remove(user)
    _record(state, "DissociateUsers")
    return _users_result(assoc)


@FAMILY.action("DescribeAssociatedUsers")
def describe_associated_users(state, form, region):
    return _users_result(_association(state, _function(form)))


@FAMILY.action("DescribeUserActivities")
def describe_user_activities(state, form, region):
    month = form.get("YearMonth") or now_text()[:7]
    if len(month) == 6 and month.isdigit():
        month = month[:4] + "-" + month[4:]
    if len(month) != 7 or month[4] != "-":
        raise invalid("YearMonth", form.get("YearMonth"))
    entries = [e for e in state.table("user_activities").values()
               if e["date_time"].startswith(month)]
    start = form.integer("Range.StartNumber", 1)
    end = form.integer("Range.EndNumber", len(entries))
    if start < 1:
        raise invalid("Range.StartNumber", start)
    return {"userActivitiesSet": [
        {"categoryName": e["category"], "dateTime": e["date_time"], "ipAddress": e["ip_address"],
         "operation": e["operation"], "operator": e["operator"], "result": e["result"],
         "serviceId": e["service"], "uuid": e["uuid"]} for e in entries[start - 1:end]]}


def _date(form, key, default):
    text = form.get(key)
    if not text:
        return default
    try:
        return datetime.date.fromisoformat(text)
    except ValueError:
        raise invalid(key, text)


@FAMILY.action("DescribeServiceStatus")
def describe_service_status(state, form, region):
    today = datetime.datetime.now(datetime.timezone.utc).date()
    first = _date(form, "FromDate", today)
    last = _date(form, "ToDate", first)
    if last < first or (last - first).days > 31:
        raise ApiError("Client.InvalidParameterValue.ToDate",
                       "The period must run forward and span at most 31 days.")
    days = [first + datetime.timedelta(days=n) for n in range((last - first).days + 1)]
    return {"serviceStatusSet": [
        {"date": d.isoformat(), "controlPanelStatus": "normal", "diskStatus": "normal",
         "instanceStatus": "normal", "networkStatus": "normal", "storageStatus": "normal"}
        for d in days]}


def _zones(region):
    # The zone the other families default to (the region and "a") and one more.
    return [region + "a", region + "b"]


@FAMILY.action("DescribeAvailabilityZones")
def describe_zones(state, form, region):
    zones = _zones(region)
    names = form.text_list("ZoneName")
    if names:
        for name in names:
            if name not in zones:
                raise not_found("ZoneName", name)
        zones = [z for z in zones if z in names]
    return {"availabilityZoneInfo": [
        {"zoneName": z, "zoneState": "impaired" if z in IMPAIRED_ZONES else "available",
         "regionName": region, "isDefault": z == zones[0], "securityGroupSupported": True,
         "messageSet": IMPAIRED_ZONES.get(z, "")}
        for z in zones]}


@FAMILY.action("DescribeRegions")
def describe_regions(state, form, region):
    names = form.text_list("RegionName")
    for name in names or []:
        if name not in REGIONS:
            raise not_found("RegionName", name)
    picked = [r for r in REGIONS if not names or r in names]
    picked = apply_filters(picked, form.filters(), {
        "region-name": lambda r: r, "endpoint": lambda r: r + ".computing.api"})
    return {"regionInfo": [
        {"regionName": r, "regionEndpoint": r + ".computing.api", "isDefault": r == region,
         "messageSet": []} for r in picked]}
