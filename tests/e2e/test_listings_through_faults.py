"""Every read goes on through what may pass, under the real terraform, against the fake cloud:
a refresh, the listing before a create, and the listings that settle what a create made.

A plan whose refresh meets, on each kind of describe once, a 503 page, object storage's 503
"SlowDown", a 400 "Client.RequestLimitExceeded" and a garbled answer reads each again: it shows
no changes, and every faulted read is followed by one that passed. A NAT table whose listing
before its create meets a 429 "Throttling" lists again and is made once.

A DNS record without a set identifier: the cloud chooses the identifier, and the change's answer
carries none, so the create lists the sets of its name and type until the one it made shows. One
garbled answer of that listing (a 200 that is no XML) says nothing about the set: the listing goes
on, the record holds its set, and the next plan shows no changes; the zone holds one set of ours.

A named private LAN and a route table whose creates the cloud carried out while their answers were
lost (a 503 after the work): the listing that proves or names what each made meets one throttle
(400 "Client.RequestLimitExceeded", 429 "Throttling"). A throttle says nothing was done, so the
listing goes again: the LAN is proven by its name (kept, tainted), the table is named with its
import command. The next apply replaces the LAN and, after the import, plans nothing for the
table: the cloud holds one object of each.
"""


import harness

ZONE = "through.example"

RECORD = """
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

LOST = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "thrlan1"
  cidr_block       = "192.168.70.0/24"
}

resource "skelvane_route_table" "t" {}
"""


def flat(text):
    """`text` with its lines (terraform wraps and frames its diagnostics) joined by spaces."""
    return " ".join(w for w in text.split() if w != "\u2502")


READ = """
provider "skelvane" {}

resource "skelvane_private_lan" "l" {
  private_lan_name = "readlan1"
  cidr_block       = "192.168.71.0/24"
}

resource "skelvane_route_table" "t" {}

resource "skelvane_nat_table" "n" {}

resource "skelvane_storage_bucket" "b" {
  bucket = "read-through"
}
"""

# One fault per read of the refresh: what may pass, each of its own kind.
REFRESH_FAULTS = (
    {"action": "UlmixDescribePrivateLans", "kind": "server"},
    {"action": "DescribeRouteTables", "kind": "error", "status": 400,
     "code": "Client.RequestLimitExceeded", "message": "Rate exceeded."},
    {"action": "UlmixDescribeNatTables", "kind": "malformed", "status": 200},
    {"action": "GetBucketVersioning", "kind": "error", "status": 503, "code": "SlowDown",
     "message": "Please reduce your request rate."},
)


class ListingsThroughFaultsTest(harness.TerraformTestCase):
    def test_a_refresh_and_a_listing_before_a_create_read_through_what_may_pass(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(READ, env=fc.env())
            # The NAT table's listing before its create is throttled once.
            fc.control("POST", "/_fake/faults", {"action": "UlmixDescribeNatTables",
                                                 "kind": "error", "status": 429,
                                                 "code": "Throttling", "message": "Slow down."})
            self.run_ok(ws, "apply", "-auto-approve")
            log = self.request_log(fc)
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            self.assertEqual([e["action"] for e in log if e["action"] == "UlmixCreateNatTable"],
                             ["UlmixCreateNatTable"])
            self.assertEqual(len(self.cloud_objects(fc, "nat_tables", "nat_table_id")), 1)

            for fault in REFRESH_FAULTS:
                fc.control("POST", "/_fake/faults", dict(fault, count=1))
            self.clear_requests(fc)
            self.plan_exit(ws, 0)
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            log = self.request_log(fc)
            for fault in REFRESH_FAULTS:
                with self.subTest(fault["action"]):
                    seqs = [(e["seq"], bool(e.get("fault"))) for e in log
                            if e["action"] == fault["action"]]
                    faulted = [s for s, f in seqs if f]
                    self.assertEqual(len(faulted), 1, seqs)
                    self.assertTrue([s for s, f in seqs if not f and s > faulted[0]],
                                    "the read did not go on after the fault: %s" % seqs)
            self.assertCleanLog(ws)

    def test_a_garbled_listing_after_a_dns_change_the_cloud_took(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            fc.control("POST", "/_fake/objects/hosted_zones", {"name": ZONE})
            ws = self.provider_workspace(RECORD, env=fc.env())
            # The listing before the change passes; the first one after it is garbled.
            fc.control("POST", "/_fake/faults", {"action": "ListResourceRecordSets",
                                                 "kind": "delay", "delay": 0})
            fc.control("POST", "/_fake/faults", {"action": "ListResourceRecordSets",
                                                 "kind": "malformed", "status": 200})
            self.run_ok(ws, "apply", "-auto-approve")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
            sets = fc.control("GET", "/_fake/state")["dns_record_sets"]
            self.assertEqual([s["set_identifier"] for s in sets],
                             [self.attributes(ws, "skelvane_dns_record.r")["id"]])
            self.plan_exit(ws, 0)
            self.assertCleanLog(ws)

    def test_a_throttled_listing_after_a_lost_create(self):
        for throttle in ({"status": 400, "code": "Client.RequestLimitExceeded"},
                         {"status": 429, "code": "Throttling"}):
            with self.subTest(**throttle), harness.fake_cloud(self.scratch_dir()) as fc:
                ws = self.provider_workspace(LOST, env=fc.env())
                for create, listing in (("UlmixCreatePrivateLan", "UlmixDescribePrivateLans"),
                                        ("CreateRouteTable", "DescribeRouteTables")):
                    fc.control("POST", "/_fake/faults", {"action": create, "kind": "server",
                                                         "after": True})
                    # The listing before the request passes; the one after it is throttled.
                    fc.control("POST", "/_fake/faults", {"action": listing, "kind": "delay",
                                                         "delay": 0})
                    fc.control("POST", "/_fake/faults", dict(throttle, action=listing,
                                                             kind="error", message="Slow down."))
                r = self.run_fails(ws, "apply", "-auto-approve")
                self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []})
                self.assertNotIn("Listing what it could have made failed", flat(r.stderr))
                [lan] = self.cloud_objects(fc, "private_lans", "network_id")
                [table] = self.cloud_objects(fc, "route_tables", "route_table_id")
                kept = self.state_instance(ws, "skelvane_private_lan.l")
                self.assertEqual((kept["status"], kept["attributes"]["id"]), ("tainted", lan))
                self.assertIsNone(self.state_instance(ws, "skelvane_route_table.t"))
                self.assertEqual(harness.offered_imports(r.stderr, "skelvane_route_table"), [table])

                # The next apply replaces the proven LAN; the table, imported as the error says,
                # plans nothing. No second object is made.
                self.run_ok(ws, "import", "skelvane_route_table.t", table)
                self.run_ok(ws, "apply", "-auto-approve")
                self.assertEqual(len(self.cloud_objects(fc, "private_lans", "network_id")), 1)
                self.assertEqual(list(self.cloud_objects(fc, "route_tables", "route_table_id")),
                                 [table])
                self.plan_exit(ws, 0)


if __name__ == "__main__":
    harness.main()
