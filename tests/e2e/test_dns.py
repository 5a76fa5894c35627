"""skelvane_dns_zone and skelvane_dns_record under the real terraform, against the fake cloud.

One workspace holds a zone with four records: two plain records of different names that hold
the same value (each must find its own record set), and a failover pair, one with a health check
and one without. It walks through a no-op plan, a record replaced by a new TTL,
 imports of a seeded zone and record, and destroy. A lone
zone is replaced by a new comment. The TRACE log may hold no error and no consistency warning.
"""

import harness

ZONE = "e2e.example"

CONFIG = """
provider "skelvane" {}

resource "skelvane_dns_zone" "z" {
  name    = "%(zone)s"
  comment = "first"
}

resource "skelvane_dns_record" "www" {
  zone_id = skelvane_dns_zone.z.id
  name    = "www"
  type    = "A"
  record  = "192.0.2.10"
  ttl     = %(ttl)d
}

resource "skelvane_dns_record" "apex" {
  zone_id = skelvane_dns_zone.z.id
  name    = "@"
  type    = "A"
  record  = "192.0.2.10"
  comment = "the zone itself"
}

resource "skelvane_dns_record" "primary" {
  zone_id        = skelvane_dns_zone.z.id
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
  zone_id = skelvane_dns_zone.z.id
  name    = "api"
  type    = "A"
  record  = "192.0.2.21"
  failover_routing_policy {
    type = "SECONDARY"
  }
}
"""

IMPORTED = """
resource "skelvane_dns_zone" "imp" {
  name = "seeded.example"
}

resource "skelvane_dns_record" "imp" {
  zone_id = skelvane_dns_zone.imp.id
  name    = "mail_in"
  type    = "TXT"
  record  = "v=spf1 -all"
}
"""


def config(ttl=3600):
    return CONFIG % dict(zone=ZONE, ttl=ttl)


class DnsTest(harness.TerraformTestCase):
    def record_sets(self, fc):
        return fc.control("GET", "/_fake/state")["dns_record_sets"]

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            sets = {(s["name"], s["type"], tuple(s["values"])): s for s in self.record_sets(fc)}
            www = self.attributes(ws, "skelvane_dns_record.www")
            apex = self.attributes(ws, "skelvane_dns_record.apex")
            # Two records hold the same value: each took the set of its own name.
            self.assertEqual(www["id"], sets[("www." + ZONE, "A", ("192.0.2.10",))]
                             ["set_identifier"])
            self.assertEqual(apex["id"], sets[(ZONE, "A", ("192.0.2.10",))]["set_identifier"])
            self.assertEqual((www["name"], apex["name"], www["ttl"]), ("www", "@", 3600))
            primary = self.attributes(ws, "skelvane_dns_record.primary")
            self.assertEqual(primary["id"], "api-primary")
            self.assertEqual(primary["failover_routing_policy"][0]["health_check"][0]["port"], 443)
            z = self.attributes(ws, "skelvane_dns_zone.z")
            self.assertEqual((z["id"], z["comment"], len(z["name_servers"])), (ZONE, "first", 2))
            self.plan_exit(ws, 0)

            # A new TTL replaces the record set.
            self.write_main_tf(ws, config(ttl=300))
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.assertIn("# forces replacement", r.stdout)
            www2 = self.attributes(ws, "skelvane_dns_record.www")
            self.assertNotEqual(www2["id"], www["id"])
            self.assertEqual(www2["ttl"], 300)
            self.plan_exit(ws, 0)

            # Imports: the zone by its name, the record by set identifier, zone and name (a name
            # may hold "_").
            fc.control("POST", "/_fake/objects/hosted_zones", {"name": "seeded.example"})
            fc.control("POST", "/_fake/objects/dns_record_sets",
                       {"zone": "seeded.example", "name": "mail_in", "type": "TXT",
                        "values": ["v=spf1 -all"], "set_identifier": "seeded1"})
            ws.write("imported.tf", IMPORTED)
            self.run_ok(ws, "import", "skelvane_dns_zone.imp", "seeded.example")
            self.run_ok(ws, "import", "skelvane_dns_record.imp", "seeded1_seeded.example_mail_in")
            imp = self.attributes(ws, "skelvane_dns_record.imp")
            self.assertEqual((imp["id"], imp["zone_id"], imp["name"], imp["type"], imp["record"]),
                             ("seeded1", "seeded.example", "mail_in", "TXT", "v=spf1 -all"))
            self.plan_exit(ws, 0)

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.record_sets(fc), [])
            self.assertEqual(fc.control("GET", "/_fake/state")["hosted_zones"], [])
            self.assertCleanLog(ws)

    def test_names_in_another_spelling(self):
        """A fully qualified name with a final dot and a name in upper case (the service answers
        names in lower case, without the dot): each create finds the set it made, the state
        keeps the configured spelling, a second apply and an import with the documented ID (the
        record's id first) plan nothing, and no record set is left that no state tracks."""
        main = """
provider "skelvane" {}

resource "skelvane_dns_zone" "z" {
  name = "spell.example"
}

resource "skelvane_dns_record" "mail" {
  zone_id = skelvane_dns_zone.z.id
  name    = "mail.spell.example."
  type    = "A"
  record  = "192.0.2.30"
}

resource "skelvane_dns_record" "www" {
  zone_id = skelvane_dns_zone.z.id
  name    = "WWW"
  type    = "A"
  record  = "192.0.2.31"
}
"""
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(main, env=fc.env())
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 3 added, 0 changed, 0 destroyed.", r.stdout)
            mail = self.attributes(ws, "skelvane_dns_record.mail")
            www = self.attributes(ws, "skelvane_dns_record.www")
            self.assertEqual((mail["name"], www["name"]), ("mail.spell.example.", "WWW"))
            self.plan_exit(ws, 0)
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("0 added, 0 changed, 0 destroyed", r.stdout)
            self.assertEqual(sorted(s["set_identifier"] for s in self.record_sets(fc)),
                             sorted([mail["id"], www["id"]]))

            self.run_ok(ws, "state", "rm", "skelvane_dns_record.www")
            # The import string may spell the name otherwise than the configuration does.
            self.run_ok(ws, "import", "skelvane_dns_record.www",
                        "%s_spell.example_www.spell.example." % www["id"])
            self.plan_exit(ws, 0)

            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertEqual(self.record_sets(fc), [])
            self.assertCleanLog(ws)

    def test_zone_replaced_and_refusals(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            lone = 'provider "skelvane" {}\nresource "skelvane_dns_zone" "z" {\n' \
                   '  name    = "lone.example"\n  comment = "%s"\n}\n'
            ws = self.provider_workspace(lone % "one", env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve")
            self.write_main_tf(ws, lone % "two")
            r = self.run_ok(ws, "apply", "-auto-approve")
            self.assertIn("Resources: 1 added, 0 changed, 1 destroyed.", r.stdout)
            self.assertEqual(self.attributes(ws, "skelvane_dns_zone.z")["comment"], "two")
            self.assertCleanLog(ws)  # before the refusals below, which the log holds as errors

            # The service fills name_servers and never takes them: the apply that would carry a
            # list that is not the zone's own refuses it before sending anything (it would be
            # planned again after every apply) and names the zone's own; the plan only warns
            # (a destroy plans the same configuration first). The zone's own list written out
            # plans nothing.
            servers = self.attributes(ws, "skelvane_dns_zone.z")["name_servers"]
            listed = lambda names: ", ".join('"%s"' % n for n in names)
            with_servers = (lone % "two")[:-2] + "  name_servers = [%s]\n}\n"
            self.write_main_tf(ws, with_servers % listed(["ns9.example.org"]))
            self.clear_requests(fc)
            r = self.run_fails(ws, "apply", "-auto-approve")
            self.assertIn("Warning: name_servers is filled by the service and never sent",
                          r.stdout)
            self.assertIn("Error: name_servers is filled by the service and never sent",
                          r.stderr)
            self.assertIn("write the zone's own list: [%s]" % ", ".join(servers),
                          " ".join(r.stderr.split()))
            self.assertEqual(self.writes(fc), [])
            self.assertEqual(self.attributes(ws, "skelvane_dns_zone.z")["name_servers"], servers)
            self.write_main_tf(ws, with_servers % listed(servers))
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")

            fresh = self.provider_workspace(
                (lone % "new").replace("lone.example", "fresh.example")[:-2]
                + '  name_servers = ["ns1.fresh.example"]\n}\n', env=fc.env())
            self.clear_requests(fc)
            r = self.run_fails(fresh, "apply", "-auto-approve")
            self.assertIn("Leave it out of the configuration: the service chooses",
                          " ".join(r.stderr.split()))
            self.assertEqual(self.writes(fc), [])

            bad = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_dns_record" "r" {
  zone_id = "lone.example"
  name    = "x"
  type    = "A"
  record  = "192.0.2.1"
  ttl     = 59
  weighted_routing_policy {
    weight = 1
  }
  failover_routing_policy {
    type = "primary"
  }
}
""", env=fc.env())
            r = self.run_fails(bad, "validate")
            self.assertIn("expected ttl to be in the range (60 - 86400), got 59", r.stderr)
            self.assertIn("expected failover_routing_policy.0.type to be one of [PRIMARY SECONDARY], "
                          "got primary", r.stderr)
            self.assertIn("conflicts with", r.stderr)
            r = self.run_fails(bad, "import", "skelvane_dns_record.r", "s1__www")
            self.assertIn("zone_id must be required", r.stderr)


if __name__ == "__main__":
    harness.main()
