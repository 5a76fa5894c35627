"""The DevOps services: REST with JSON bodies under /v1, signed with AWS Signature
Version 4 under the signing name "devops" on every request. The DevOps service
answers on {region}.devops.api.{domain}, the runner service on
{region}.devops-runner.api.{domain}; both use the JSON error document
({"code", "message"}) and the not-found codes
"Client.InvalidParameterNotFound.<Kind>"."""

import urllib.parse

from cloud import core, rest
from cloud.devops import (backups, firewallgroups, instances, parametergroups,
                          runner_parameter_groups, runners)


def sigv4(cloud, req):
    """The Signature Version 4 check of a REST request, for the signing name devops."""
    query = urllib.parse.urlencode([(k, v) for k, vs in req.query.items() for v in vs])
    target = req.raw_path + ("?" + query if query else "")
    signed = core.SignedRequest(req.method, target, req.headers.items(), req.body)
    core.sigv4_check(cloud.credentials, cloud.max_skew, signed, "devops", None)


SERVICE = rest.RestService(
    name="devops",
    host_re=r"^([a-z0-9-]+)\.devops\.api\.[A-Za-z0-9.-]+(:\d+)?$",
    families=[firewallgroups.FAMILY, instances.FAMILY, parametergroups.FAMILY,
              backups.FAMILY],
    body="json",
    errors="json",
    path_prefix="/v1/",
    auth=sigv4,
    regional=True)

RUNNER_SERVICE = rest.RestService(
    name="devopsrunner",
    host_re=r"^([a-z0-9-]+)\.devops-runner\.api\.[A-Za-z0-9.-]+(:\d+)?$",
    families=[runners.FAMILY, runner_parameter_groups.FAMILY],
    body="json",
    errors="json",
    path_prefix="/v1/",
    auth=sigv4,
    regional=True)
