"""Log files of a DB instance (listing, portions of a file a page of lines at a time) and
metric statistics (one datapoint per minute of the asked range, values made from the minute).
Every DB instance has the log files of LOG_FILES."""

import datetime

from cloud.core import ApiError, Entries, Family, invalid, marker_page, missing, not_found

FAMILY = Family("logs_metrics")

LOG_FILES = ("error/mysql-error.log", "slowquery/mysql-slowquery.log", "general/mysql-general.log")
LINES = 25  # lines of each file
METRICS = ("BinLogDiskUsage", "CPUUtilization", "DatabaseConnections", "DiskQueueDepth",
           "FreeableMemory", "FreeStorageSpace", "ReplicaLag", "SwapUsage", "ReadIOPS",
           "WriteIOPS", "ReadThroughput", "WriteThroughput")
MAX_POINTS = 1440


def lines_of(inst, name):
    return ["%s line %d of %s" % (inst["identifier"], n, name) for n in range(1, LINES + 1)]


def instance(state, form):
    return state.find("db_instances", form.required("DBInstanceIdentifier"))


@FAMILY.action("DescribeDBLogFiles")
def describe_log_files(state, form, region):
    inst = instance(state, form)
    files = [{"LogFileName": name, "Size": len("\n".join(lines_of(inst, name))),
              "LastWritten": 1700000000000} for name in LOG_FILES
             if (form.get("FilenameContains") or "") in name]
    if form.get("FileSize"):
        files = [f for f in files if f["Size"] >= form.integer("FileSize")]
    page, marker = marker_page(files, form)
    return {"DescribeDBLogFiles": Entries("DescribeDBLogFilesDetails", page), "Marker": marker}


@FAMILY.action("DownloadDBLogFilePortion")
def download_portion(state, form, region):
    inst = instance(state, form)
    name = form.get("LogFileName")
    if name is None:
        raise missing("LogFileName")
    if name not in LOG_FILES:
        raise not_found("LogFileName", name)
    lines = lines_of(inst, name)
    marker = form.get("Marker") or "0"
    if not marker.isdigit():
        raise invalid("Marker", marker)
    start = int(marker)
    count = form.integer("NumberOfLines") or 10
    if count < 1:
        raise invalid("NumberOfLines", count)
    part = lines[start:start + count]
    more = start + count < len(lines)
    return {"AdditionalDataPending": more, "LogFileData": "\n".join(part),
            "Marker": str(start + len(part))}


def minute(text, key):
    try:
        return datetime.datetime.strptime(text, "%Y-%m-%d %H:%M")
    except ValueError:
        raise invalid(key, text, "Give the time as yyyy-mm-dd hh:mm.")


def metric_points(state, form, metrics, kind, dimension, target_member):
    """The datapoints of a metric request (the RDB and NAS ones): `MetricName` one of `metrics`,
    `Dimensions` naming objects of `kind` by the dimension `dimension`, one point a minute from
    StartTime to EndTime and target, the target named in `target_member`."""
    name = form.get("MetricName")
    if not name:
        raise missing("MetricName")
    if name not in metrics:
        raise invalid("MetricName", name)
    dimensions = form.member_records("Dimensions")
    if form.member_list("Dimensions") is None and not dimensions:
        raise missing("Dimensions")
    targets = []
    for d in dimensions:
        if d.required("Name") != dimension:
            raise invalid("Dimensions.Name", d.get("Name"))
        targets.append(state.find(kind, d.required("Value"))["identifier"])
    start = minute(form.required("StartTime"), "StartTime")
    end = minute(form.required("EndTime"), "EndTime")
    if end < start:
        raise ApiError("Client.InvalidParameterCombination", "EndTime lies before StartTime.")
    if (end - start).total_seconds() / 60 > MAX_POINTS:
        raise invalid("EndTime", form.get("EndTime"), "At most %d minutes." % MAX_POINTS)
    points = []
    at = start
    while at < end:
        for target in targets:
            points.append({target_member: target, "SampleCount": 1,
                           "Sum": float(at.minute + metrics.index(name)),
                           "Timestamp": at.strftime("%Y-%m-%dT%H:%M:%SZ")})
        at += datetime.timedelta(minutes=1)
    return {"Datapoints": points, "Label": name}


@FAMILY.action("UlmixGetMetricStatistics")
def metric_statistics(state, form, region):
    return metric_points(state, form, METRICS, "db_instances", "DBInstanceIdentifier",
                         "UlmixTargetName")
