"""A busy cloud during a server's create, under the real terraform against the local fake cloud.

A throttle says that the request was not carried out, whatever its spelling and status; a server
error says nothing about it, and each step of the create settles it: one that sets a value goes
again, one whose effect a read-back tells is read back and sent again only when the cloud does
not hold it. For each row of THROTTLES and SERVER_ERRORS, on a server with every kind of step
after RunInstances (attribute modifies, an additional NIC, a multi-IP group with its stop and
start, a security group, the interface update, the waits and the closing read):

1. (a throttle) the create itself throttled: the apply fails and nothing is kept (no tainted
   server, none in the cloud);
2. every step after RunInstances throttled, or failed with a server error (the cloud did nothing,
   or did the work and lost its answer), once: each settles, the apply succeeds with one
   RunInstances, the server is not tainted, and the next plan replaces nothing;
3. destroy.

The steps are the calls a create without faults makes after RunInstances (one fault per action,
and per attribute of the modifies), so that a step added to the create is throttled too.
"""

import harness

THROTTLES = [
    (400, "Client.RequestLimitExceeded"),
    (400, "Throttling"),
    (503, "Throttling"),
    (503, "SlowDown"),
]
# (status, code, whether the cloud did the work first and the answer was lost)
SERVER_ERRORS = [
    (503, "Server.InternalError", False),
    (500, "Server.InternalError", True),
]

SERVER = """
resource "skelvane_instance" "web" {
  instance_id     = "thr1"
  image_id        = "1001"
  description     = "made through throttles"
  accounting_type = "1"
  instance_type   = "small"
  security_group  = "thrfw"
  multi_ip_address_configuration_user_data = "vip"

  network_interface {
    network_id = "net-thra"
  }
  network_interface {
    network_interface_id = "interface-thr00001"
  }
  network_interface {
    network_id                = "net-MULTI_IP_ADDRESS"
    multi_ip_address_group_id = "%(group)s"
  }

  timeouts {
    create = "5m"
  }
}
"""


def steps_of(log):
    """The steps of a create as its calls after RunInstances show them: (action, with), a modify
    by the attribute it names."""
    seqs = [e["seq"] for e in log if e["action"] == "RunInstances"]
    steps = []
    for e in log:
        if not seqs or e["seq"] <= seqs[0]:
            continue
        params = dict(e["params"])
        step = (e["action"], {"Attribute": params["Attribute"]}
                if e["action"] == "ModifyInstanceAttribute" else None)
        if step not in steps:
            steps.append(step)
    return steps


class ThrottledServerCreateTest(harness.TerraformTestCase):
    def test_each_step_goes_again_and_a_throttled_create_keeps_nothing(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/private_lans",
                       {"network_id": "net-thra", "private_lan_name": "thra",
                        "cidr_block": "192.168.70.0/24"})
            fc.control("POST", "/_fake/objects/routers", {
                "router_name": "thrrt",
                "interfaces": [{"network_id": "net-thra", "network_name": "thra",
                                "ip_address": "", "dhcp": False, "dhcp_config_id": "",
                                "dhcp_options_id": "", "device_index": 1,
                                "security_groups": []}]})
            fc.control("POST", "/_fake/objects/security_groups", {"group_name": "thrfw"})
            fc.control("POST", "/_fake/objects/network_interfaces",
                       {"network_id": "net-thra", "network_interface_id": "interface-thr00001"})
            group = fc.control("POST", "/_fake/objects/multi_ip_address_groups",
                               {"name": "thrvip"})["multi_ip_address_group_id"]
            env = dict(fc.env(), SKELVANE_WAITER_PAUSE_MS="200")
            ws = self.provider_workspace(SERVER % {"group": group}, env=env)

            # The steps, from a create that meets no fault.
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            steps = steps_of(self.request_log(fc))
            for action in ("AttachNetworkInterface", "UlmixUpdateInstanceNetworkInterfaces",
                           "AssociateMultiIpAddressGroup", "DescribeInstanceAttribute"):
                self.assertIn((action, None), steps)
            self.run_ok(ws, "destroy", "-auto-approve")

            rows = [(status, code, False, True) for status, code in THROTTLES]
            rows += [(status, code, after, False) for status, code, after in SERVER_ERRORS]
            for status, code, after, throttle in rows:
                with self.subTest(status=status, code=code, after=after):
                    fault = {"kind": "error", "status": status, "code": code, "after": after,
                             "message": "Rate exceeded." if throttle else "Try again.",
                             "count": 1}

                    # 1. The create itself throttled: nothing was made, nothing is kept.
                    if throttle:
                        fc.control("POST", "/_fake/faults", dict(fault, action="RunInstances"))
                        r = self.run_fails(ws, "apply", "-auto-approve")
                        self.assertIn(code, r.stdout + r.stderr)
                        self.assertIsNone(self.state_instance(ws, "skelvane_instance.web"))
                        self.assertEqual(self.cloud_objects(fc, "instances", "instance_id"), {})

                    # 2. Each step after RunInstances met the fault once: each settles.
                    for action, with_ in steps:
                        f = dict(fault, action=action)
                        if with_:
                            f["with"] = with_
                        fc.control("POST", "/_fake/faults", f)
                    self.clear_requests(fc)
                    self.run_ok(ws, "apply", "-auto-approve")
                    self.assertEqual(fc.control("GET", "/_fake/faults")["faults"], [])
                    log = self.request_log(fc)
                    self.assertEqual(
                        [e["action"] for e in log
                         if e["action"] in ("RunInstances", "TerminateInstances")],
                        ["RunInstances"])
                    web = self.state_instance(ws, "skelvane_instance.web")
                    self.assertIsNone(web.get("status"))
                    self.assertEqual(web["attributes"]["instance_state"], "running")
                    # Nothing is left to replace, nor to change.
                    self.plan_exit(ws, 0)

                    # 3. Gone again for the next row.
                    self.run_ok(ws, "destroy", "-auto-approve")


if __name__ == "__main__":
    harness.main()
