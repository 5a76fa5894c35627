"""Autoscaling groups: create (starting MinSize instances of the group's own), update (also a
rename through AutoScalingGroupNameUpdate), describe with the nested instance, load-balancer,
schedule and trigger lists, delete, and the scaling-activity log (one entry per change of the
group's size)."""

from cloud.core import ApiError, Family, duplicate, invalid, missing, now_text

FAMILY = Family("autoscaling")
GROUPS = FAMILY.kind("auto_scaling_groups", id_field="name", not_found="AutoScalingGroupName")
# The parameters that name objects of other kinds (core.check_named).
FAMILY.names({"UlmixCreateAutoScalingGroup": {"SecurityGroup.n": "security_groups"},
              "UlmixUpdateAutoScalingGroup": {"SecurityGroup.n": "security_groups"}})

RESOURCES = ("Server-cpu", "Server-memory", "Server-network", "LoadBalancer-network")
WEEKDAYS = ("SetSunday", "SetMonday", "SetTuesday", "SetWednesday", "SetThursday", "SetFriday",
            "SetSaturday")


def _required_int(form, key):
    if form.get(key) is None:
        raise missing(key)
    return form.integer(key)


def _triggers(form):
    entries = form.record_list("ScalingTrigger")
    if not entries and form.text_list("ScalingTrigger") is None:
        raise missing("ScalingTrigger")
    out = []
    for entry in entries:
        resource = entry.required("Resource")
        if resource not in RESOURCES:
            raise invalid("ScalingTrigger.Resource", resource)
        try:
            threshold = float(entry.required("UpperThreshold"))
        except ValueError:
            raise invalid("ScalingTrigger.UpperThreshold", entry.get("UpperThreshold"))
        out.append({"resource": resource, "upper_threshold": threshold,
                    "breach_duration": entry.integer("BreachDuration", 5)})
    return out


def _schedules(form):
    out = []
    for entry in form.record_list("ScalingSchedule"):
        out.append({"day": {k: entry.get("Day." + k) for k in WEEKDAYS
                            if entry.get("Day." + k) is not None},
                    "dday": [entry.get("DDay.StartingDDay"), entry.get("DDay.EndingDDay")],
                    "month": [entry.get("Month.StartingMonth"), entry.get("Month.EndingMonth")],
                    "time_zone": [entry.get("TimeZone.StartingTimeZone"),
                                  entry.get("TimeZone.EndingTimeZone")]})
    return out


def _settings(state, form, group):
    """Applies the sizes, image, triggers and lists that both create and update carry."""
    group["change_in_capacity"] = _required_int(form, "ChangeInCapacity")
    group["min_size"] = _required_int(form, "MinSize")
    group["max_size"] = _required_int(form, "MaxSize")
    if not 0 <= group["min_size"] <= group["max_size"]:
        raise invalid("MinSize", group["min_size"], "MinSize must not exceed MaxSize.")
    condition = form.required("ScaleoutCondition")
    if condition not in ("or", "and"):
        raise invalid("ScaleoutCondition", condition)
    group["scaleout_condition"] = condition
    group["triggers"] = _triggers(form)
    if form.has("ImageId"):
        group["image_id"] = state.find("images", form.get("ImageId"))["image_id"]
    for key, field in (("DefaultCooldown", "default_cooldown"),
                       ("InstanceLifecycleLimit", "instance_lifecycle_limit"),
                       ("Scaleout", "scaleout")):
        if form.has(key):
            group[field] = form.integer(key)
    for key, field in (("Description", "description"), ("InstanceType", "instance_type")):
        if form.has(key):
            group[field] = form.get(key)
    if form.text_list("SecurityGroup") is not None:
        group["security_groups"] = form.text_list("SecurityGroup")
    if form.text_list("LoadBalancers") is not None:
        group["load_balancers"] = [{"name": lb.get("Name", ""),
                                    "lb_port": lb.integer("LoadBalancerPort"),
                                    "instance_port": lb.integer("InstancePort")}
                                   for lb in form.record_list("LoadBalancers")]
    if form.text_list("ScalingSchedule") is not None:
        group["schedules"] = _schedules(form)
    _resize(state, group, max(group["min_size"], min(len(group["instances"]), group["max_size"])))


def _resize(state, group, size):
    before = len(group["instances"])
    while len(group["instances"]) < size:
        n = state.next_number()
        group["instances"].append({"instance_id": "%s-%04d" % (group["name"], n),
                                   "unique_id": state.unique("i"), "created": now_text()})
    del group["instances"][size:]
    if size != before:
        group["log"].append({"process": "scale-out" if size > before else "scale-in",
                             "time": now_text(), "change": size - before, "count": size})


@FAMILY.action("UlmixCreateAutoScalingGroup")
def create_group(state, form, region):
    name = form.required("AutoScalingGroupName")
    if not name:
        raise invalid("AutoScalingGroupName", name)
    if name in state.table("auto_scaling_groups"):
        raise duplicate("AutoScalingGroupName", name, "autoscaling group")
    form.required("ImageId")
    group = {"name": name, "created": now_text(), "zone": region + "a", "instances": [],
             "log": [], "description": "", "instance_type": "mini", "default_cooldown": 300,
             "instance_lifecycle_limit": 0, "scaleout": 0, "security_groups": [],
             "load_balancers": [], "schedules": []}
    _settings(state, form, group)
    state.table("auto_scaling_groups")[name] = group
    return {"return": True}


@FAMILY.action("UlmixUpdateAutoScalingGroup")
def update_group(state, form, region):
    group = state.find("auto_scaling_groups", form.required("AutoScalingGroupName"))
    _settings(state, form, group)
    new_name = form.get("AutoScalingGroupNameUpdate")
    if new_name and new_name != group["name"]:
        if new_name in state.table("auto_scaling_groups"):
            raise duplicate("AutoScalingGroupNameUpdate", new_name, "autoscaling group")
        state.rename("auto_scaling_groups", group, new_name)
    return {"return": True}


@FAMILY.action("UlmixDeleteAutoScalingGroup")
def delete_group(state, form, region):
    name = form.required("AutoScalingGroupName")
    state.find("auto_scaling_groups", name)
    state.remove("auto_scaling_groups", name)
    return {"return": True}


def group_doc(group):
    return {
        "autoScalingGroupName": group["name"], "imageId": group["image_id"],
        "instanceType": group["instance_type"], "description": group["description"],
        "maxSize": group["max_size"], "minSize": group["min_size"],
        "changeInCapacity": group["change_in_capacity"],
        "defaultCooldown": group["default_cooldown"],
        "instanceLifecycleLimit": group["instance_lifecycle_limit"],
        "scaleout": group["scaleout"], "scaleoutCondition": group["scaleout_condition"],
        "createdTime": group["created"], "alarm": "",
        "placement": {"availabilityZone": group["zone"]},
        "groupSet": [{"groupId": g} for g in group["security_groups"]],
        "instancesSet": [{"instanceId": i["instance_id"], "instanceUniqueId": i["unique_id"],
                          "instanceType": group["instance_type"], "dnsName": "",
                          "instanceState": {"code": 16, "name": "running"},
                          "expireTime": i["created"]} for i in group["instances"]],
        "loadBalancing": [{"loadBalancerName": lb["name"], "loadBalancerPort": lb["lb_port"],
                           "instancePort": lb["instance_port"]}
                          for lb in group["load_balancers"]],
        "scheduleSet": [{"day": {k[0].lower() + k[1:]: v for k, v in s["day"].items()},
                         "dDay": {"startingDDay": s["dday"][0], "endingDDay": s["dday"][1]},
                         "month": {"startingMonth": s["month"][0], "endingMonth": s["month"][1]},
                         "timeZone": {"startingTimeZone": s["time_zone"][0],
                                      "endingTimeZone": s["time_zone"][1]}}
                        for s in group["schedules"]],
        "triggerSet": [{"resource": t["resource"], "upperThreshold": repr(t["upper_threshold"]),
                        "breachDuration": t["breach_duration"]} for t in group["triggers"]],
    }


@FAMILY.action("UlmixDescribeAutoScalingGroups")
def describe_groups(state, form, region):
    return {"autoScalingReservationSet": [
        group_doc(g) for g in state.select(form, "AutoScalingGroupName", "auto_scaling_groups")]}


@FAMILY.action("UlmixDescribeScalingActivities")
def describe_activities(state, form, region):
    group = state.find("auto_scaling_groups", form.required("AutoScalingGroupName"))
    entries = group["log"]
    if form.boolean("Range.All") is not True:
        start = form.integer("Range.StartNumber", 1)
        end = form.integer("Range.EndNumber", len(entries))
        if start < 1 or end < start - 1:
            raise ApiError("Client.InvalidParameterValue.Range",
                           "The range %d to %d is not valid." % (start, end))
        entries = entries[start - 1:end]
    return {"autoScalingGroupName": group["name"], "logSet": [
        {"process": e["process"], "time": e["time"],
         "details": {"changeInCapacity": e["change"], "currentServersCount": e["count"],
                     "resource": "Server-cpu", "resourceValue": "80.5",
                     "upperThreshold": "80"}} for e in entries]}
