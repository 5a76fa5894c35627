"""skelvane_dns_record records exactly its own record set, under the real terraform.

A zone already holds a foreign set "www A 192.0.2.10" with the set identifier "zzz" and weight 10.
Records of the same name, type and value must each record the set they made: one with its own
set identifier, one without (and with the foreign set's weight), and `count = 2` weighted records
(weights 10 and 20, and a pair alike in everything). Each plan after apply and after import shows
no changes, and destroy deletes every set of ours and nothing foreign. Imported records with a
routing policy read it back (no replacement); an empty policy block, which the service cannot
tell, is recorded in place. A listing that refuses to show the new set ends the create at once
with that answer, keeping a configured set identifier (tainted: the next apply replaces the set,
making no second one). Without a set identifier the cloud chooses one, which the change's answer
does not carry: a create whose set is not known keeps nothing and names the new alike sets, and
a create lost before the cloud acted never takes another configuration's set. Nor does a create
whose change the cloud refused (the foreign set holds the identifier) but answered with an empty
200: the state keeps nothing, and the error names the set that holds the identifier. Where
another workspace makes a set of the same identifier (with another TTL) while this one's change is
held and then lost, this one keeps nothing and names the other's set; the other's survives.
"""

import time

import harness

ZONE = "own.example"

SEEDED_ZONE = {"name": ZONE}
FOREIGN = {"zone": ZONE, "name": "www", "type": "A", "values": ["192.0.2.10"],
           "set_identifier": "zzz", "weight": 10}

RECORDS = """
provider "skelvane" {}

resource "skelvane_dns_record" "named" {
  zone_id        = "%(zone)s"
  name           = "www"
  type           = "A"
  record         = "192.0.2.10"
  set_identifier = "aaa"
  weighted_routing_policy {
    weight = 20
  }
}

resource "skelvane_dns_record" "unnamed" {
  zone_id = "%(zone)s"
  name    = "www"
  type    = "A"
  record  = "192.0.2.10"
  weighted_routing_policy {
    weight = 10
  }
}

resource "skelvane_dns_record" "pair" {
  count   = 2
  zone_id = "%(zone)s"
  name    = "www"
  type    = "A"
  record  = "192.0.2.10"
  weighted_routing_policy {
    weight = [10, 20][count.index]
  }
}

resource "skelvane_dns_record" "twins" {
  count   = 2
  zone_id = "%(zone)s"
  name    = "www"
  type    = "A"
  record  = "192.0.2.10"
  weighted_routing_policy {
    weight = 10
  }
}
""" % {"zone": ZONE}

POLICIES = """
provider "skelvane" {}

resource "skelvane_dns_record" "primary" {
  zone_id        = "%(zone)s"
  name           = "api"
  type           = "A"
  record         = "192.0.2.20"
  set_identifier = "api-primary"
  failover_routing_policy {
    type = "PRIMARY"
    health_check {
      protocol      = "HTTPS"
      ip_address    = "192.0.2.20"
      port          = 443
      resource_path = "/health"
    }
  }
}

resource "skelvane_dns_record" "secondary" {
  zone_id        = "%(zone)s"
  name           = "api"
  type           = "A"
  record         = "192.0.2.21"
  set_identifier = "api-secondary"
  failover_routing_policy {
    type = "SECONDARY"
  }
}

resource "skelvane_dns_record" "weighted" {
  zone_id        = "%(zone)s"
  name           = "www"
  type           = "a"
  record         = "192.0.2.30"
  set_identifier = "www-blue"
  weighted_routing_policy {
    weight = 30
  }
}

resource "skelvane_dns_record" "empty" {
  zone_id        = "%(zone)s"
  name           = "txt"
  type           = "TXT"
  record         = "hello"
  set_identifier = "txt-1"
  weighted_routing_policy {}
}
""" % {"zone": ZONE}


def flat(text):
    """`text` with its lines (terraform wraps and frames its diagnostics) joined by spaces."""
    return " ".join(w for w in text.split() if w != "\u2502")


class DnsRecordSetsTest(harness.TerraformTestCase):
    def record_sets(self, fc):
        return fc.control("GET", "/_fake/state")["dns_record_sets"]

    def seed(self, fc):
        fc.control("POST", "/_fake/objects/hosted_zones", SEEDED_ZONE)
        fc.control("POST", "/_fake/objects/dns_record_sets", FOREIGN)

    def ids(self, ws):
        """Every record's ID by its name in the configuration ("pair[1]"), checking that its
        set_identifier is the same."""
        out = {}
        for r in ws.state()["resources"]:
            for inst in r["instances"]:
                key = r["name"] + ("[%d]" % inst["index_key"] if "index_key" in inst else "")
                out[key] = inst["attributes"]["id"]
                self.assertEqual(inst["attributes"]["set_identifier"], out[key], key)
        return out

    def changes(self, fc):
        return [c for c in self.request_log(fc) if c["action"] == "ChangeResourceRecordSets"]

    def test_each_record_records_its_own_set(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            self.seed(fc)
            ws = self.provider_workspace(RECORDS, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            ids = self.ids(ws)
            self.assertEqual(ids["named"], "aaa")
            self.assertNotIn("zzz", ids.values())
            self.assertEqual(len(set(ids.values())), 6, ids)
            sets = {s["set_identifier"]: s for s in self.record_sets(fc)}
            self.assertEqual(set(sets), set(ids.values()) | {"zzz"})
            # Each state holds its own set's weight.
            self.assertEqual([sets[ids["pair[%d]" % i]]["weight"] for i in (0, 1)], [10, 20])
            self.assertEqual(sets[ids["unnamed"]]["weight"], 10)
            self.plan_exit(ws, 0)

            # Imported again by its own identifier, each plans nothing.
            self.run_ok(ws, "state", "rm", "skelvane_dns_record.pair[1]")
            self.run_ok(ws, "import", "skelvane_dns_record.pair[1]",
                        "%s_%s_www" % (ids["pair[1]"], ZONE))
            self.plan_exit(ws, 0)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete! Resources: 6 destroyed.", r.stdout)
            left = self.record_sets(fc)
            self.assertEqual([s["set_identifier"] for s in left], ["zzz"])
            self.assertCleanLog(ws)

    def test_imported_policies_plan_no_replacement(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            self.seed(fc)
            ws = self.provider_workspace(POLICIES, env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(self.attributes(ws, "skelvane_dns_record.weighted")["type"], "a")
            self.plan_exit(ws, 0)
            for name in ("primary", "secondary", "weighted", "empty"):
                self.run_ok(ws, "state", "rm", "skelvane_dns_record." + name)
            for name, ident in (("primary", "api-primary_%s_api"), ("secondary",
                                "api-secondary_%s_api"), ("weighted", "www-blue_%s_www"),
                                ("empty", "txt-1_%s_txt")):
                self.run_ok(ws, "import", "skelvane_dns_record." + name, ident % ZONE)
            primary = self.attributes(ws, "skelvane_dns_record.primary")
            self.assertEqual(primary["failover_routing_policy"][0]["type"], "PRIMARY")
            self.assertEqual(primary["failover_routing_policy"][0]["health_check"][0]["port"], 443)
            weighted = self.attributes(ws, "skelvane_dns_record.weighted")
            self.assertEqual(weighted["weighted_routing_policy"], [{"weight": 30}])
            self.assertEqual(weighted["type"], "A")
            self.assertEqual(self.attributes(ws, "skelvane_dns_record.empty")
                             ["weighted_routing_policy"], [])

            # Only the empty block, which the service cannot tell, is recorded in place.
            r = self.plan_exit(ws, 2)
            self.assertNotIn("forces replacement", r.stdout)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.assertIn("skelvane_dns_record.empty will be updated in-place", r.stdout)
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("0 added, 1 changed, 0 destroyed", r.stdout)
            self.assertEqual(self.changes(fc), [])
            self.plan_exit(ws, 0)

            # A policy the set does not have is a real difference.
            self.run_ok(ws, "state", "rm", "skelvane_dns_record.empty")
            self.write_main_tf(ws, POLICIES.replace("weighted_routing_policy {}",
                                                    "weighted_routing_policy {\n    weight = 5\n  }"))
            self.run_ok(ws, "import", "skelvane_dns_record.empty", "txt-1_%s_txt" % ZONE)
            r = self.plan_exit(ws, 2)
            self.assertIn("forces replacement", r.stdout)
            self.write_main_tf(ws, POLICIES)

            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual([s["set_identifier"] for s in self.record_sets(fc)], ["zzz"])
            self.assertCleanLog(ws)

    def test_a_refused_listing_ends_the_create_and_keeps_the_record(self):
        one = """
provider "skelvane" {}

resource "skelvane_dns_record" "r" {
  zone_id = "%(zone)s"
  name    = "www"
  type    = "A"
  record  = "192.0.2.10"
  %(extra)s
}
"""
        for extra in ('set_identifier = "mine"', ""):
            with self.subTest(extra=extra), harness.fake_cloud(self.scratch_dir()) as fc:
                self.seed(fc)
                ws = self.provider_workspace(one % {"zone": ZONE, "extra": extra}, env=fc.env())
                # The listing before the change passes; the one after it is refused.
                fc.control("POST", "/_fake/faults", {"action": "ListResourceRecordSets",
                                                     "kind": "delay", "delay": 0})
                fc.control("POST", "/_fake/faults", {
                    "action": "ListResourceRecordSets", "kind": "error", "status": 403,
                    "code": "AccessDenied", "message": "Access Denied"})
                r = self.run_fails(ws, "apply", "-auto-approve")
                self.assertIn("AccessDenied", r.stdout + r.stderr)
                # One listing after the change: the refusal was not polled again (without a set
                # identifier, one more lists the sets the error names).
                listings = [c for c in self.request_log(fc)
                            if c["action"] == "ListResourceRecordSets"]
                self.assertEqual(len(listings), 2 if extra else 3)
                inst = self.state_instance(ws, "skelvane_dns_record.r")
                (made,) = [s["set_identifier"] for s in self.record_sets(fc)
                           if s["set_identifier"] != "zzz"]
                if not extra:
                    # Nothing proves which new set is the change's: the state keeps none, and
                    # the error names it.
                    self.assertIsNone(inst)
                    self.assertIn("terraform import <ADDRESS> %s_%s_www"
                                  % (made, ZONE), flat(r.stdout + r.stderr))
                    continue
                self.assertEqual(inst["status"], "tainted")
                self.assertEqual(inst["attributes"]["id"], "mine")

                # The next apply finds the set and replaces it: no set is left behind.
                r = self.plan_exit(ws, 2)
                self.assertIn("Plan: 1 to add, 0 to change, 1 to destroy.", r.stdout)
                self.run_ok(ws, "apply", "-auto-approve")
                now = self.attributes(ws, "skelvane_dns_record.r")["id"]
                self.assertEqual(sorted(s["set_identifier"] for s in self.record_sets(fc)),
                                 sorted([now, "zzz"]))
                self.plan_exit(ws, 0)
                self.run_ok(ws, "destroy", "-auto-approve")
                self.assertEqual([s["set_identifier"] for s in self.record_sets(fc)], ["zzz"])

    def test_a_lost_create_takes_no_set_it_cannot_prove(self):
        """Without a set identifier the cloud chooses one, and the change's answer carries none:
        when that answer is lost, nothing proves which set of the name, type and value is the
        create's (another configuration may make one alike at any time). Two workspaces A and B
        of one record alike to the foreign set. A's change is dropped before the cloud acts: A's
        state keeps nothing, B makes its set, and A's next apply makes a set of its own and
        leaves B's (B plans no changes). A's change is taken and its answer lost (a malformed
        200): the state keeps nothing, and the error names the new set with the import command
        that adopts it."""
        one = """
provider "skelvane" {}

resource "skelvane_dns_record" "r" {
  zone_id = "%s"
  name    = "www"
  type    = "A"
  record  = "192.0.2.10"
  weighted_routing_policy {
    weight = 10
  }
}
""" % ZONE
        with harness.fake_cloud(self.scratch_dir()) as fc:
            self.seed(fc)
            a = self.provider_workspace(one, env=fc.env())
            b = self.provider_workspace(one, env=fc.env())
            fc.control("POST", "/_fake/faults", {"action": "ChangeResourceRecordSets",
                                                 "kind": "drop"})
            r = self.run_fails(a, "apply", "-auto-approve")
            self.assertIn("so the state keeps none", flat(r.stdout + r.stderr))
            self.assertIsNone(self.state_instance(a, "skelvane_dns_record.r"))
            self.run_ok(b, "apply", "-auto-approve")
            theirs = self.attributes(b, "skelvane_dns_record.r")["id"]
            self.run_ok(a, "apply", "-auto-approve")
            mine = self.attributes(a, "skelvane_dns_record.r")["id"]
            self.assertEqual(sorted(s["set_identifier"] for s in self.record_sets(fc)),
                             sorted([mine, theirs, "zzz"]))
            self.plan_exit(b, 0)

        with harness.fake_cloud(self.scratch_dir()) as fc:
            self.seed(fc)
            ws = self.provider_workspace(one, env=fc.env())
            fc.control("POST", "/_fake/faults", {"action": "ChangeResourceRecordSets",
                                                 "kind": "malformed", "after": True})
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIsNone(self.state_instance(ws, "skelvane_dns_record.r"))
            (made,) = [s["set_identifier"] for s in self.record_sets(fc)
                       if s["set_identifier"] != "zzz"]
            command = "terraform import <ADDRESS> %s_%s_www" % (made, ZONE)
            self.assertIn(command, flat(r.stdout + r.stderr))
            self.run_ok(ws, *command.replace("<ADDRESS>", "skelvane_dns_record.r").split()[1:])
            self.plan_exit(ws, 0)


    def test_an_empty_success_to_a_refused_change_keeps_nothing(self):
        mine = """
provider "skelvane" {}

resource "skelvane_dns_record" "r" {
  zone_id        = "%s"
  name           = "www"
  type           = "A"
  record         = "192.0.2.99"
  set_identifier = "zzz"
  weighted_routing_policy {
    weight = 10
  }
}
""" % ZONE
        with harness.fake_cloud(self.scratch_dir()) as fc:
            self.seed(fc)
            ws = self.provider_workspace(mine, env=fc.env())
            fc.control("POST", "/_fake/faults", {"action": "ChangeResourceRecordSets",
                                                 "kind": "empty", "status": 200, "after": True})
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            text = flat(r.stdout + r.stderr)
            self.assertIn('the cloud answered success, but the set identifier "zzz" was held '
                          "before the change", text)
            # The holder shows another value: another configuration's, never offered.
            self.assertIn('The set identifier "zzz" is held by the record set "zzz", which shows '
                          "record otherwise than this create sent it: it is another "
                          "configuration's, not this resource's, so it is not offered for import.",
                          text)
            self.assertNotIn("terraform import <ADDRESS> zzz", text)
            self.assertIsNone(self.state_instance(ws, "skelvane_dns_record.r"))
            self.run_ok(ws, "destroy", "-auto-approve")
            [foreign] = self.record_sets(fc)
            self.assertEqual((foreign["set_identifier"], foreign["values"]),
                             ("zzz", ["192.0.2.10"]))


    def test_another_workspace_s_set_during_a_lost_change_is_never_taken(self):
        two = """
provider "skelvane" {}

resource "skelvane_dns_record" "r" {
  zone_id        = "%s"
  name           = "shr"
  type           = "A"
  record         = "192.0.2.40"
  ttl            = %%d
  set_identifier = "shr1"
  weighted_routing_policy {
    weight = 10
  }
}
""" % ZONE
        with harness.fake_cloud(self.scratch_dir()) as fc:
            self.seed(fc)
            a = self.provider_workspace(two % 300, env=fc.env())
            b = self.provider_workspace(two % 600, env=fc.env())
            # B's change reaches the cloud, which holds it until A has listed twice (before and
            # after its own change), and then drops it unanswered: the cloud never acts on B's.
            fc.control("POST", "/_fake/faults", {
                "action": "ChangeResourceRecordSets", "kind": "drop", "delay": 60,
                "until": {"action": "ListResourceRecordSets", "count": 2}})
            running = b.start("apply", "-auto-approve")
            while fc.control("GET", "/_fake/faults")["faults"] and not running.done():
                time.sleep(0.05)
            self.run_ok(a, "apply", "-auto-approve")
            r = running.wait(timeout=120)
            self.assertEqual(r.returncode, 1, str(r))
            self.assertIsNone(self.state_instance(b, "skelvane_dns_record.r"))
            # A's set appeared after B's listing and shows another TTL: not B's change's, and
            # never offered for import.
            self.assertIn('The set identifier "shr1" is now held by the record set "shr1", which '
                          "appeared after the listing made before this create's change and is not "
                          "this create's: it shows ttl otherwise than this create sent it",
                          flat(r.stdout + r.stderr))
            self.assertEqual(harness.offered_imports(r.stderr, "skelvane_dns_record"), [])
            self.run_fails(b, "apply", "-auto-approve")
            self.plan_exit(a, 0)
            [theirs] = [s for s in self.record_sets(fc) if s["set_identifier"] == "shr1"]
            self.assertEqual(theirs["ttl"], 300)


if __name__ == "__main__":
    harness.main()
