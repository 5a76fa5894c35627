"""skelvane_nat_table under the real terraform, against the local fake cloud.

The table is created with source-NAT rules (one with ports, one for every protocol, which sends
its ports as 0 and reads none back, one naming its interface by LAN name) and a destination-NAT
rule, planned again with no changes, changed in place (a changed description and a moved rule
number: each rule deleted by its type and number before being created again, never replaced),
imported again with nothing to change (the rule naming its LAN by name holds its ID and name),
replaced, imported and destroyed. The TRACE log may
hold no error, no consistency warning and no secret.
"""

import harness

TABLE = """
provider "skelvane" {}

resource "skelvane_nat_table" "t" {
  snat {
    rule_number                   = "1"
    description                   = "%(ssh)s"
    protocol                      = "TCP"
    source_address                = "192.168.10.5"
    source_port                   = 22
    outbound_interface_network_id = "net-COMMON_GLOBAL"
  }
  snat {
    rule_number                     = "2"
    protocol                        = "ALL"
    source_address                  = "192.168.10.6"
    outbound_interface_network_name = "lanone"
  }
  dnat {
    rule_number                  = "%(web)s"
    protocol                     = "TCP"
    destination_port             = 80
    translation_address          = "192.168.10.5"
    translation_port             = 8080
    inbound_interface_network_id = "net-COMMON_GLOBAL"
  }
}
"""

# The members the signature adds to every request.
SIGNING = {"AccessKeyId", "Signature", "SignatureMethod", "SignatureVersion", "Timestamp"}


def rules(attrs, kind):
    return {r["rule_number"]: r for r in attrs[kind]}


class NatTableTest(harness.TerraformTestCase):
    def tables(self, fc):
        return self.cloud_objects(fc, "nat_tables", "nat_table_id")

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            env = fc.env()
            fc.control("POST", "/_fake/objects/private_lans",
                       {"network_id": "net-lanone", "private_lan_name": "lanone",
                        "cidr_block": "192.168.10.0/24"})
            ws = self.provider_workspace(TABLE % dict(ssh="ssh out", web="10"), env=env)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 0 destroyed.", r.stdout)
            (created,) = self.requests(fc, "UlmixCreateNatTable")
            self.assertEqual(set(created) - SIGNING, {"Action", "Version"})
            sent = {(c["NatType"], c["RuleNumber"]): c
                    for c in self.requests(fc, "UlmixCreateNatRule")}
            self.assertEqual(set(sent), {("snat", "1"), ("snat", "2"), ("dnat", "10")})
            every = sent[("snat", "2")]
            self.assertEqual((every["Source.Port"], every["Translation.Port"], every["Description"],
                              every["OutboundInterface.NetworkId"],
                              every["OutboundInterface.NetworkName"]), ("0", "0", "", "", "lanone"))
            self.assertNotIn("Destination.Port", every)
            self.assertNotIn("Source.Address", sent[("dnat", "10")])

            attrs = self.attributes(ws, "skelvane_nat_table.t")
            self.assertEqual(attrs["nat_table_id"], attrs["id"])
            snat = rules(attrs, "snat")
            self.assertEqual((snat["1"]["source_port"], snat["1"]["translation_port"]), (22, 0))
            self.assertEqual((snat["2"]["source_port"], snat["2"]["translation_port"]),
                             (None, None))
            self.assertEqual((snat["2"]["outbound_interface_network_id"],
                              snat["2"]["outbound_interface_network_name"]), (None, "lanone"))
            self.assertEqual(rules(attrs, "dnat")["10"]["translation_port"], 8080)
            self.plan_exit(ws, 0)

            # Imported again: the rule naming its LAN by name holds the LAN's ID and name, as the
            # cloud reports them, and is that rule: nothing to change.
            self.run_ok(ws, "state", "rm", "skelvane_nat_table.t")
            self.run_ok(ws, "import", "skelvane_nat_table.t", attrs["id"])
            snat = rules(self.attributes(ws, "skelvane_nat_table.t"), "snat")
            self.assertEqual((snat["2"]["outbound_interface_network_id"],
                              snat["2"]["outbound_interface_network_name"]),
                             ("net-lanone", "lanone"))
            self.plan_exit(ws, 0)

            # In place: a new description and a new number, each deleted and created again.
            self.clear_requests(fc)
            self.write_main_tf(ws, TABLE % dict(ssh="ssh", web="11"))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 0 added, 1 changed, 0 destroyed.", r.stdout)
            calls = [(e["action"], dict(e["params"])["NatType"], dict(e["params"])["RuleNumber"])
                     for e in self.request_log(fc) if "NatRule" in (e["action"] or "")]
            self.assertEqual(calls, [("UlmixDeleteNatRule", "snat", "1"),
                                     ("UlmixCreateNatRule", "snat", "1"),
                                     ("UlmixDeleteNatRule", "dnat", "10"),
                                     ("UlmixCreateNatRule", "dnat", "11")])
            attrs = self.attributes(ws, "skelvane_nat_table.t")
            cloud = self.tables(fc)[attrs["id"]]["rules"]
            self.assertEqual(sorted((x["natType"], x["ruleNumber"], x["description"])
                                    for x in cloud),
                             [("dnat", "11", ""), ("snat", "1", "ssh"), ("snat", "2", "")])
            self.plan_exit(ws, 0)

            # Replaced on demand (no argument forces it): a new table with the same rules.
            r = self.run_ok(ws, "apply", "-auto-approve", "-replace=skelvane_nat_table.t")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            replaced = self.attributes(ws, "skelvane_nat_table.t")
            self.assertEqual(list(self.tables(fc)), [replaced["id"]])
            self.assertEqual(len(self.tables(fc)[replaced["id"]]["rules"]), 3)
            self.plan_exit(ws, 0)

            # Import by table ID: a rule on a common network comes back by its network ID.
            fc.control("POST", "/_fake/objects/nat_tables", {"nat_table_id": "nat-imp1", "rules": [
                {"ruleNumber": "5", "natType": "snat", "protocol": "TCP", "description": "",
                 "source": {"address": "192.168.10.7", "port": 25}, "destination": None,
                 "translation": None, "inboundInterface": None,
                 "outboundInterface": {"networkId": "net-COMMON_GLOBAL", "networkName": None}}]})
            ws.write("imported.tf", """resource "skelvane_nat_table" "imp" {
  snat {
    rule_number                   = "5"
    protocol                      = "TCP"
    source_address                = "192.168.10.7"
    source_port                   = 25
    outbound_interface_network_id = "net-COMMON_GLOBAL"
  }
}
""")
            r = self.run_ok(ws, "import", "skelvane_nat_table.imp", "nat-imp1")
            self.assertIn("Import successful!", r.stdout)
            imp = rules(self.attributes(ws, "skelvane_nat_table.imp"), "snat")["5"]
            self.assertEqual((imp["source_port"], imp["outbound_interface_network_id"],
                              imp["outbound_interface_network_name"]),
                             (25, "net-COMMON_GLOBAL", None))
            self.plan_exit(ws, 0)

            self.write_main_tf(ws, 'provider "skelvane" {}\n')
            ws.write("imported.tf", "")
            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.tables(fc), {})
            self.assertCleanLog(ws)
            self.assertNotIn(env["SKELVANE_SECRET_ACCESS_KEY"], ws.trace_log())


if __name__ == "__main__":
    harness.main()
