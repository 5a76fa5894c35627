"""Metric statistics of NAS instances: one datapoint per minute of the asked range and instance,
its value made from the minute and the metric, so the same call answers the same. Times come as
"yyyy-mm-dd hh:mm" (the client's minute form); the answer's times are in UTC."""

from cloud.core import Family
from cloud.rdb.logs_metrics import metric_points

FAMILY = Family("nas_metrics")

METRICS = ("FreeStorageSpace", "UsedStorageSpace", "ReadIOPS", "WriteIOPS", "ReadThroughput",
           "WriteThroughput", "ActiveConnections", "GlobalReadTraffic", "PrivateReadTraffic",
           "GlobalWriteTraffic", "PrivateWriteTraffic")


@FAMILY.action("GetMetricStatistics")
def metric_statistics(state, form, region):
    return metric_points(state, form, METRICS, "nas_instances", "NASInstanceIdentifier",
                         "TargetName")
