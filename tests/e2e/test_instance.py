"""skelvane_instance under the real terraform, against the local fake cloud.

One workspace walks through: the create of a server on the common networks with user data and a
security group, and of a server on a private LAN with an additional NIC and a multi-IP address
group; a plan with no changes; the second server imported again (only the values the cloud
never returns planned); in-place changes (description, billing, type, a rename) and a
change of multi-IP group, which stops and starts the server; a replacement by new user data; a
deletion behind Terraform's back (re-creation planned); an import; ten servers created and
destroyed with -parallelism=10 on two LANs whose routers they share (the router keys are taken
sorted and once, so no callback waits for another crosswise, and a key left held would hang the
run), one of them imported again with nothing to change; destroy. The fake's delays are 0. The
TRACE log may hold no error, no consistency warning and no secret.
"""

import base64

import harness

USER_DATA = "#!/bin/sh\necho first boot\n"
PASSWORD = "Pw0rdSecret9"

WEB = """
resource "skelvane_instance" "web" {
  instance_id     = "%(name)s"
  image_id        = "1001"
  description     = "%(description)s"
  instance_type   = "%(type)s"
  accounting_type = "%(accounting)s"
  security_group  = "webfw"
  user_data       = %(user_data)s

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
    ip_address = "static"
  }

  # An update that waited for a state the server never reaches fails here, not after an hour.
  timeouts {
    update = "3m"
  }
}
"""

APP = """
resource "skelvane_instance" "app" {
  instance_id = "app1"
  image_id    = "1001"
  admin       = "administrator"
  password    = "%(password)s"
  multi_ip_address_configuration_user_data = "%(vip_data)s"

  network_interface {
    network_id = "net-lana"
  }
  network_interface {
    network_interface_id = "interface-e2e00001"
  }
  network_interface {
    network_id                = "net-MULTI_IP_ADDRESS"
    multi_ip_address_group_id = "%(group)s"
  }
}
"""

IMPORTED = """
resource "skelvane_instance" "imp" {
  instance_id = "imp1"
  image_id    = "1001"

  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = "net-COMMON_PRIVATE"
    ip_address = "static"
  }
}
"""

FLEET = """
resource "skelvane_instance" "fleet" {
  count    = 10
  image_id = "1001"

  network_interface {
    network_id = "net-lana"
  }
  network_interface {
    network_name = "lanb"
  }
}
"""


def web(name="web1", description="first", type_="mini", accounting="2", user_data=USER_DATA):
    return WEB % dict(name=name, description=description, type=type_, accounting=accounting,
                      user_data=repr(user_data).replace("'", '"'))


def app(group, vip_data="vip-1"):
    return APP % dict(password=PASSWORD, vip_data=vip_data, group=group)


def router(name, lans):
    return {"router_name": name,
            "interfaces": [{"network_id": lan, "network_name": lan, "ip_address": "",
                            "dhcp": False, "dhcp_config_id": "", "dhcp_options_id": "",
                            "device_index": i + 1, "security_groups": []}
                           for i, lan in enumerate(lans)]}


class InstanceTest(harness.TerraformTestCase):
    def calls(self, fc):
        """Every logged call since the log was last emptied: its parameters and its action."""
        return [dict(e["params"], Action=e["action"]) for e in self.request_log(fc)]

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/private_lans",
                       {"network_id": "net-lana", "private_lan_name": "lana",
                        "cidr_block": "192.168.0.0/24"})
            fc.control("POST", "/_fake/objects/private_lans",
                       {"network_id": "net-lanb", "private_lan_name": "lanb",
                        "cidr_block": "192.168.1.0/24"})
            # Two routers on both LANs, listed in opposite orders, one of them twice on a LAN.
            fc.control("POST", "/_fake/objects/routers",
                       router("rtra", ["net-lana", "net-lanb", "net-lanb"]))
            fc.control("POST", "/_fake/objects/routers", router("rtrb", ["net-lanb", "net-lana"]))
            fc.control("POST", "/_fake/objects/security_groups", {"group_name": "webfw"})
            fc.control("POST", "/_fake/objects/network_interfaces",
                       {"network_id": "net-lanb", "network_interface_id": "interface-e2e00001"})
            groups = [fc.control("POST", "/_fake/objects/multi_ip_address_groups",
                                 {"name": "vip%d" % i})["multi_ip_address_group_id"]
                      for i in (1, 2)]

            ws = self.provider_workspace(web() + app(groups[0]), env=fc.env())

            # Create: the run request carries what the configuration sets (the user data in
            # Base64, the multi-IP network as the common one); the update that follows sends the
            # billing and type, attaches the NIC, joins the group (a stop and a start) and sends
            # the interfaces as configured.
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Apply complete! Resources: 2 added, 0 changed, 0 destroyed.", r.stdout)
            runs = {q["InstanceId"]: q for q in self.requests(fc, "RunInstances")}
            self.assertEqual(runs["web1"]["UserData"],
                             base64.b64encode(USER_DATA.encode()).decode())
            self.assertEqual(runs["web1"]["UserData.Encoding"], "base64")
            self.assertEqual(runs["web1"]["SecurityGroup.1"], "webfw")
            self.assertEqual(runs["app1"]["UserData"], "")
            self.assertEqual(sorted(v for k, v in runs["app1"].items()
                                    if k.endswith(".NetworkId")),
                             ["", "net-COMMON_GLOBAL", "net-lana"][1:])
            modified = {(q["InstanceId"], q["Attribute"]): q["Value"]
                        for q in self.requests(fc, "ModifyInstanceAttribute")}
            self.assertEqual(modified[("web1", "instanceType")], "mini")
            self.assertEqual(modified[("web1", "accountingType")], "2")
            self.assertEqual(modified[("web1", "groupId")], "webfw")
            (attach,) = self.requests(fc, "AttachNetworkInterface")
            self.assertEqual((attach["InstanceId"], attach["UlmixReboot"]), ("app1", "force"))
            (join,) = self.requests(fc, "AssociateMultiIpAddressGroup")
            self.assertEqual((join["MultiIpAddressGroupId"], join["UlmixReboot"]),
                             (groups[0], "false"))
            (stop,) = self.requests(fc, "StopInstances")
            self.assertEqual(stop["Force"], "false")
            (start,) = self.requests(fc, "StartInstances")
            self.assertEqual(start["UserData"], base64.b64encode(b"vip-1").decode())
            updates = [q for q in self.requests(fc, "UlmixUpdateInstanceNetworkInterfaces")
                       if q["InstanceId"] == "app1"]
            self.assertIn("net-MULTI_IP_ADDRESS", updates[0].values())
            self.assertTrue(self.requests(fc, "UlmixDescribeRouters"))

            w = self.attributes(ws, "skelvane_instance.web")
            self.assertEqual((w["id"], w["instance_state"], w["security_group"],
                              w["accounting_type"], w["instance_type"]),
                             ("web1", "running", "webfw", "2", "mini"))
            self.assertTrue(w["public_ip"] and w["private_ip"] and w["unique_id"])
            a = self.attributes(ws, "skelvane_instance.app")
            nics = {(n["network_id"], n["network_interface_id"]): n
                    for n in a["network_interface"]}
            self.assertEqual(set(nics), {("net-lana", None), (None, "interface-e2e00001"),
                                         ("net-MULTI_IP_ADDRESS", None)})
            self.assertTrue(
                nics[(None, "interface-e2e00001")]["network_interface_attachment_id"])
            self.assertEqual(nics[("net-MULTI_IP_ADDRESS", None)]["multi_ip_address_group_id"],
                             groups[0])
            self.assertEqual(a["password"], PASSWORD)  # kept from the plan, never read back

            # Nothing to change.
            r = self.plan_exit(ws, 0)
            self.assertIn("No changes.", r.stdout)

            # Imported again, the server on a LAN with a NIC and a multi-IP group plans only the
            # values the cloud never returns, in place: admin and password are recorded, the
            # multi-IP user data (which the update takes) is an update, which carries the
            # interfaces' configured forms into the state. Nothing reaches the cloud: the
            # interfaces are those of the blocks, and the user data waits for the next change of
            # the multi-IP group.
            self.run_ok(ws, "state", "rm", "skelvane_instance.app")
            self.run_ok(ws, "import", "skelvane_instance.app", "app1")
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.assertIn('+ multi_ip_address_configuration_user_data = "vip-1"', r.stdout)
            self.assertNotIn("must be replaced", r.stdout)
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.writes(fc), [])
            self.plan_exit(ws, 0)

            # In place: description, billing, type (the cloud restarts the server) and a rename
            # of one server; another multi-IP group for the other (leave and start, join and
            # start).
            self.clear_requests(fc)
            self.write_main_tf(ws, web(name="web2", description="second", type_="large", accounting="1") +
                     app(groups[1], vip_data="vip-2"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 2 changed, 0 destroyed.", r.stdout)
            later = self.calls(fc)
            modified = [(q["InstanceId"], q["Attribute"], q["Value"]) for q in later
                        if q["Action"] == "ModifyInstanceAttribute"]
            self.assertEqual(modified, [("web1", "accountingType", "1"),
                                        ("web1", "description", "second"),
                                        ("web1", "instanceName", "web2"),
                                        ("web2", "instanceType", "large")])
            actions = [q["Action"] for q in later
                       if q["Action"] in ("StopInstances", "StartInstances") or
                       q["Action"].endswith("MultiIpAddressGroup")]
            self.assertEqual(actions, ["StopInstances", "DisassociateMultiIpAddressGroup",
                                       "StartInstances", "StopInstances",
                                       "AssociateMultiIpAddressGroup", "StartInstances"])
            self.assertEqual([q["UserData"] for q in later if q["Action"] == "StartInstances"],
                             [base64.b64encode(b"vip-2").decode()] * 2)
            w = self.attributes(ws, "skelvane_instance.web")
            self.assertEqual((w["id"], w["instance_id"], w["description"], w["instance_type"],
                              w["accounting_type"]), ("web2", "web2", "second", "large", "1"))
            state = {g["multi_ip_address_group_id"]: [m["instance_id"] for m in g["instances"]]
                     for g in self.cloud_objects(fc, "multi_ip_address_groups",
                                                 "multi_ip_address_group_id").values()}
            self.assertEqual(state, {groups[0]: [], groups[1]: ["app1"]})
            self.plan_exit(ws, 0)

            # Taken out of its security group and stopped by hand: the plan puts it back in the
            # group (the read reports no group), and the description change goes to the stopped
            # server, which stays stopped: nothing starts it, and the update ends when the
            # changes are in, without waiting for "running".
            fc.control("POST", "/_fake/objects/instances/web2",
                       {"security_groups": [], "state": "stopped"})
            self.clear_requests(fc)
            self.write_main_tf(ws, web(name="web2", description="third", type_="large",
                                       accounting="1") + app(groups[1], vip_data="vip-2"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertRegex(r.stdout, r'security_group += "webfw"')
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            later = self.calls(fc)
            self.assertEqual([(q["InstanceId"], q["Attribute"], q["Value"]) for q in later
                              if q["Action"] == "ModifyInstanceAttribute"],
                             [("web2", "description", "third"), ("web2", "groupId", "webfw")])
            self.assertNotIn("StartInstances", [q["Action"] for q in later])
            held = self.cloud_objects(fc, "instances", "instance_id")["web2"]
            self.assertEqual((held["state"], held["security_groups"]), ("stopped", ["webfw"]))
            self.assertEqual(self.attributes(ws, "skelvane_instance.web")["instance_state"],
                             "stopped")
            # Started again by hand for the replacement below, whose delete stops it.
            fc.control("POST", "/_fake/objects/instances/web2", {"state": "running"})

            # New user data replaces the server: stopped (forced) and terminated, then run anew.
            self.clear_requests(fc)
            self.write_main_tf(ws, web(name="web2", description="second", type_="large", accounting="1",
                         user_data="#!/bin/sh\necho second boot\n") +
                     app(groups[1], vip_data="vip-2"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("# forces replacement", r.stdout)
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            later = self.calls(fc)
            self.assertIn({"Action": "StopInstances", "InstanceId.1": "web2", "Force": "true"},
                          [{k: q.get(k) for k in ("Action", "InstanceId.1", "Force")}
                           for q in later])
            self.assertIn("TerminateInstances", [q["Action"] for q in later])

            # Deleted behind Terraform's back: the refresh forgets it, the plan creates it again.
            fc.control("DELETE", "/_fake/objects/instances/web2")
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_instance.web will be created", r.stdout)
            self.assertIn("Plan: 1 to add, 0 to change, 0 to destroy.", r.stdout)

            # Import by name: the read fills the state.
            fc.control("POST", "/_fake/objects/instances", {"instance_id": "imp1"})
            self.write_main_tf(ws, app(groups[1], vip_data="vip-2") +
                     IMPORTED)
            r = self.run_ok(ws, "import", "skelvane_instance.imp", "imp1")
            self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_instance.imp")
            self.assertEqual((imp["id"], imp["image_id"], imp["instance_state"]),
                             ("imp1", "1001", "running"))
            self.assertEqual(sorted(n["network_id"] for n in imp["network_interface"]),
                             ["net-COMMON_GLOBAL", "net-COMMON_PRIVATE"])

            # Ten servers at once on two LANs behind the same two routers.
            self.clear_requests(fc)
            self.write_main_tf(ws, app(groups[1], vip_data="vip-2") +
                     IMPORTED + FLEET)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertIn("Resources: 10 added, 0 changed, 0 destroyed.", r.stdout)
            later = self.calls(fc)
            self.assertGreaterEqual(
                len([q for q in later if q["Action"] == "UlmixDescribeRouters"]), 20)
            self.plan_exit(ws, 0)

            # One of them imported again: its LAN interfaces hold all the cloud reports, the
            # LAN's ID and name and the address, so the blocks naming one LAN by ID and the
            # other by name, addresses by DHCP, are those interfaces: nothing to change.
            def fleet0():
                (res,) = [r for r in ws.state()["resources"] if r["name"] == "fleet"]
                return next(i for i in res["instances"] if i["index_key"] == 0)["attributes"]
            name = fleet0()["id"]
            self.run_ok(ws, "state", "rm", "skelvane_instance.fleet[0]")
            self.run_ok(ws, "import", "skelvane_instance.fleet[0]", name)
            self.assertEqual({(n["network_id"], n["network_name"], bool(n["ip_address"]))
                              for n in fleet0()["network_interface"]},
                             {("net-lana", "lana", True), ("net-lanb", "lanb", True)})
            self.plan_exit(ws, 0)

            r = self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertIn("Destroy complete! Resources: 12 destroyed.", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "instances", "instance_id"), {})
            nics = self.cloud_objects(fc, "network_interfaces", "network_interface_id")
            self.assertIsNone(nics["interface-e2e00001"]["attachment"])

            self.assertCleanLog(ws)
            self.assertNotIn(PASSWORD, ws.trace_log())

    def test_refused_settings(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(
                web(name="web_1").replace('image_id        = "1001"',
                                          'image_id = "1001"\n  admin = "ab-c"'),
                env=fc.env())
            r = self.run_fails(ws, "validate")
            self.assertIn("invalid value for instance_id (Enter the instance_id within 1-15 "
                          "characters [0-9a-zA-Z].)", r.stderr)
            self.assertIn("expected length of admin to be in the range (6 - 20), got ab-c",
                          r.stderr)
            self.assertIn("invalid value for admin (Enter the admin within 6-20 characters "
                          "[0-9a-zA-Z].)", r.stderr)

    def test_refused_network_interfaces(self):
        # Blocks that no read can give back are refused by the plan, each with its rule.
        bad = """
resource "skelvane_instance" "%(name)s" {
  image_id = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    %(block)s
  }
}
"""
        blocks = {
            "empty": "",
            "both": 'network_id = "net-lana"\n    network_name = "lana"',
            "grouped": 'network_id = "net-COMMON_GLOBAL"\n    multi_ip_address_group_id = "g1"',
        }
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(
                'provider "skelvane" {}\n' +
                "".join(bad % dict(name=n, block=b) for n, b in blocks.items()), env=fc.env())
            r = self.run_fails(ws, "plan")
            for rule in ("it names no network (set network_id, network_name or "
                         "network_interface_id)",
                         "network_id and network_name cannot both be set",
                         'multi_ip_address_group_id needs network_id = "net-MULTI_IP_ADDRESS"'):
                self.assertIn("invalid network_interface block: " + rule, r.stderr)
            self.assertEqual(self.request_log(fc), [])

    def test_protected_destroy(self):
        # A server protected from termination: the destroy is refused with the cloud's reason
        # before anything changes, so the server keeps running and the apply that lifts the
        # protection goes through at once.
        protected = WEB.replace('security_group  = "webfw"',
                                'disable_api_termination = %(protected)s')
        with harness.fake_cloud(self.scratch_dir()) as fc:
            def config(on):
                return protected % dict(name="guard1", description="g", type="mini",
                                        accounting="2", user_data='""',
                                        protected="true" if on else "false")
            ws = self.provider_workspace(config(True), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.clear_requests(fc)
            r = self.run_fails(ws, "destroy", "-auto-approve")
            self.assertIn("Client.Inoperable.Instance.DisableApiTermination", r.stderr)
            self.assertEqual([c["Action"] for c in self.calls(fc)
                              if not c["Action"].startswith("Describe")], ["TerminateInstances"])
            inst = self.cloud_objects(fc, "instances", "instance_id")["guard1"]
            self.assertEqual(inst["state"], "running")

            self.write_main_tf(ws, config(False))
            self.run_ok(ws, "apply", "-auto-approve")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete! Resources: 1 destroyed.", r.stdout)
            self.assertEqual(self.cloud_objects(fc, "instances", "instance_id"), {})


if __name__ == "__main__":
    harness.main()
