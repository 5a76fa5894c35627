"""Alarms: create, update (also a rename through RuleNameUpdate), delete and describe, named by
their function and rule name; the disk partitions of instances; the alarm history and the rule
activities (one event per change of an alarm); and performance charts, whose points are made up
from the resource and data type so that a chart reads the same twice."""

import datetime
import zlib

from cloud.core import Family, duplicate, invalid, missing, not_found, now_text

FAMILY = Family("alarms")
ALARMS = FAMILY.kind("alarms", id_field="alarm_id", not_found="RuleName")

FUNCTIONS = ("Server", "LoadBalancer", "DiskPartition", "ElasticLoadBalancer")
CHART_FUNCTIONS = {"Server": "Server", "LoadBalancer": "LoadBalancer", "LB": "LoadBalancer",
                   "DiskPartition": "DiskPartition", "DP": "DiskPartition",
                   "ElasticLoadBalancer": "ElasticLoadBalancer", "ELB": "ElasticLoadBalancer"}
CHART_DATA_TYPES = {"Server": ["CPU", "DiskRead", "DiskWrite", "NetworkIn", "NetworkOut"],
                    "LoadBalancer": ["Request", "NetworkIn", "NetworkOut"],
                    "DiskPartition": ["FreeSpace", "UsedSpace"],
                    "ElasticLoadBalancer": ["RequestCount", "ActiveConnections"]}
PARTITIONS = ["/", "/boot", "/var"]
TARGET_LISTS = ("InstanceId", "LoadBalancerName", "LoadBalancerPort", "ElasticLoadBalancerName",
                "ElasticLoadBalancerPort", "ElasticLoadBalancerProtocol", "Partition")


def _function(form, key="FunctionName", allowed=FUNCTIONS):
    name = form.required(key)
    if name not in allowed:
        raise invalid(key, name)
    return name


def _rules(form, data_type_required):
    entries = form.record_list("Rule")
    if not entries:
        raise missing("Rule")
    out = []
    for entry in entries:
        if entry.get("BreachDuration") is None:
            raise missing("Rule.BreachDuration")
        if data_type_required and entry.get("DataType") is None:
            raise missing("Rule.DataType")
        try:
            threshold = float(entry.get("Threshold") or 0)
        except ValueError:
            raise invalid("Rule.Threshold", entry.get("Threshold"))
        out.append({"breach_duration": entry.integer("BreachDuration"),
                    "data_type": entry.get("DataType") or "CPU", "threshold": threshold,
                    "condition": entry.get("UpperLowerCondition") or "upper",
                    "added": now_text()})
    return out


def _event(alarm, text):
    alarm["events"].append((now_text(), text))


def _targets(state, form, alarm):
    for key in TARGET_LISTS:
        values = form.text_list(key)
        if values is not None:
            alarm["targets"][key] = values
    for instance_id in alarm["targets"].get("InstanceId", []):
        state.find("instances", instance_id)


@FAMILY.action("UlmixCreateAlarm")
def create_alarm(state, form, region):
    function = _function(form)
    emails = form.text_list("EmailAddress")
    if emails is None:
        raise missing("EmailAddress")
    name = form.get("RuleName") or "rule%06d" % state.next_number()
    alarm_id = function + "/" + name
    if alarm_id in state.table("alarms"):
        raise duplicate("RuleName", name, "alarm")
    alarm = {"alarm_id": alarm_id, "function": function, "rule_name": name,
             "rules": _rules(form, True), "emails": emails,
             "condition": form.get("AlarmCondition") or "or",
             "description": form.get("Description", ""), "zone": form.get("Zone") or region + "a",
             "state": "OK", "created": now_text(), "targets": {}, "events": []}
    _targets(state, form, alarm)
    _event(alarm, "created")
    state.table("alarms")[alarm_id] = alarm
    return {"return": True}


def _named(state, form):
    function = _function(form)
    return state.find("alarms", function + "/" + form.required("RuleName"))


@FAMILY.action("UlmixUpdateAlarm")
def update_alarm(state, form, region):
    alarm = _named(state, form)
    alarm["rules"] = _rules(form, False)
    if form.text_list("EmailAddress") is not None:
        alarm["emails"] = form.text_list("EmailAddress")
    for key, field in (("AlarmCondition", "condition"), ("Description", "description")):
        if form.get(key):
            alarm[field] = form.get(key)
    _targets(state, form, alarm)
    new_name = form.get("RuleNameUpdate")
    if new_name and new_name != alarm["rule_name"]:
        new_id = alarm["function"] + "/" + new_name
        if new_id in state.table("alarms"):
            raise duplicate("RuleNameUpdate", new_name, "alarm")
        alarm["rule_name"] = new_name
        state.rename("alarms", alarm, new_id)
    _event(alarm, "updated")
    return {"return": True}


@FAMILY.action("UlmixDeleteAlarm")
def delete_alarm(state, form, region):
    alarm = _named(state, form)
    state.remove("alarms", alarm["alarm_id"])
    return {"return": True}


def _filtered(state, form):
    """The alarms a Rule.n filter list picks (all without filters)."""
    alarms = list(state.table("alarms").values())
    filters = form.record_list("Rule")
    if not filters:
        return alarms, filters
    picked = [a for a in alarms
              if any((not f.get("FunctionName") or f.get("FunctionName") == a["function"])
                     and (f.get("RuleName") is None or f.get("RuleName") == a["rule_name"])
                     for f in filters)]
    return picked, filters


@FAMILY.action("UlmixDescribeAlarms")
def describe_alarms(state, form, region):
    alarms, _ = _filtered(state, form)
    return {"reservationSet": [{
        "ruleName": a["rule_name"], "functionName": a["function"],
        "alarmCondition": a["condition"], "alarmState": a["state"],
        "description": a["description"], "zone": a["zone"], "createdTime": a["created"],
        "alarmTargetsSet": [{"resourceName": r} for key in ("InstanceId", "LoadBalancerName",
                                                           "ElasticLoadBalancerName", "Partition")
                            for r in a["targets"].get(key, [])],
        "emailAddressSet": [{"emailAddress": e} for e in a["emails"]],
        "ruleSet": [{"dataType": r["data_type"], "threshold": repr(r["threshold"]),
                     "upperLowerCondition": r["condition"],
                     "breachDuration": r["breach_duration"], "addDatetime": r["added"]}
                    for r in a["rules"]]} for a in alarms]}


@FAMILY.action("UlmixDescribeAlarmsPartitions")
def describe_partitions(state, form, region):
    ids = form.text_list("InstanceId")
    instances = [state.find("instances", i) for i in ids] if ids \
        else list(state.table("instances").values())
    return {"alarmTargetSet": [{"instanceId": i["instance_id"],
                                "partitionsSet": [{"partition": p} for p in PARTITIONS]}
                               for i in instances]}


def _by_date(events):
    dates = {}
    for stamp, text in events:
        dates.setdefault(stamp[:10], []).append((stamp, text))
    return dates


@FAMILY.action("UlmixDescribeAlarmHistory")
def describe_history(state, form, region):
    alarms, _ = _filtered(state, form)
    return {"reservationSet": [{
        "functionName": a["function"], "ruleName": a["rule_name"],
        "alarmDateHistorySet": [{"date": date, "alarmEventHistorySet": [
            {"alarmEvent": text, "alarmEventDatetime": stamp} for stamp, text in events]}
            for date, events in _by_date(a["events"]).items()]} for a in alarms]}


@FAMILY.action("UlmixDescribeAlarmRulesActivities")
def describe_rule_activities(state, form, region):
    alarms, _ = _filtered(state, form)
    return {"reservationSet": [{
        "functionName": a["function"], "ruleName": a["rule_name"],
        "alarmRulesActivitiesSet": [{"dataType": r["data_type"], "alarmRulesActivitiesDateSet": [
            {"date": date, "alarmRulesActivitiesEventSet": [
                {"alarmRulesActivitiesEvent": text, "alarmRulesActivitiesEventDatetime": stamp,
                 "resourceName": resource, "value": "%.1f" % r["threshold"]}
                for stamp, text in events
                for resource in (a["targets"].get("InstanceId") or [""])]}
            for date, events in _by_date(a["events"]).items()]} for r in a["rules"]]}
        for a in alarms]}


def _point(resource, data_type, n):
    return (zlib.crc32(("%s/%s/%d" % (resource, data_type, n)).encode()) % 10000) / 100.0


@FAMILY.action("UlmixDescribePerformanceChart")
def describe_chart(state, form, region):
    function = CHART_FUNCTIONS.get(form.required("FunctionName"))
    if function is None:
        raise invalid("FunctionName", form.get("FunctionName"))
    resources = form.text_list("ResourceName")
    if resources is None:
        raise missing("ResourceName")
    value_type = form.get("ValueType") or "1"
    if value_type not in ("1", "2"):
        raise invalid("ValueType", value_type)
    data_types = form.text_list("DataType") or CHART_DATA_TYPES[function]
    for data_type in data_types:
        if data_type not in CHART_DATA_TYPES[function]:
            raise invalid("DataType", data_type)
    if function == "Server":
        for resource in resources:
            if resource not in state.table("instances"):
                raise not_found("Instance", resource)
    start = datetime.datetime(2024, 5, 1, tzinfo=datetime.timezone.utc)
    return {"functionName": form.get("FunctionName"), "valueType": value_type,
            "performanceChartSet": [{
                "resourceName": resource, "dataType": data_type,
                "dataSet": [{"dateTime": (start + datetime.timedelta(minutes=5 * n))
                             .strftime("%Y-%m-%dT%H:%M:%SZ"),
                             "value": "%.2f" % _point(resource, data_type, n)}
                            for n in range(3)]}
                for resource in resources for data_type in data_types]}


@FAMILY.on_remove("instances")
def forget_instance(state, inst):
    for alarm in state.table("alarms").where(
            lambda a: inst["instance_id"] in (a["targets"].get("InstanceId") or ())):
        ids = alarm["targets"].get("InstanceId")
        if ids and inst["instance_id"] in ids:
            alarm["targets"]["InstanceId"] = [i for i in ids if i != inst["instance_id"]]
