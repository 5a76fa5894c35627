"""skelvane_dhcp_config and skelvane_dhcp_option under the real terraform, against the fake cloud.

The configuration is walked through a create with a mapping and a pool, a no-op plan, an
in-place change (a mapping's description and a pool moved: each removed by its old values and
added with its new ones, mappings before pools), a mapping removed behind Terraform's back
(added again), a deletion behind Terraform's back (re-created), an import and destroy. The option
set is created, left alone by a no-op plan, replaced by a new lease time, deleted behind
Terraform's back, imported and destroyed; a bad gateway address is refused by validation. The
TRACE log may hold no error and no consistency warning.
"""

import harness

CONFIG = """
provider "skelvane" {}

resource "skelvane_dhcp_config" "c" {
  static_mapping {
    static_mapping_ipaddress   = "192.168.10.20"
    static_mapping_macaddress  = "02:00:5e:10:00:20"
    static_mapping_description = "%(mapping_description)s"
  }
  static_mapping {
    static_mapping_ipaddress  = "192.168.10.21"
    static_mapping_macaddress = "02:00:5e:10:00:21"
  }
  ipaddress_pool {
    ipaddress_pool_start = "192.168.10.100"
    ipaddress_pool_stop  = "%(pool_stop)s"
  }
}

resource "skelvane_dhcp_option" "o" {
  default_router      = "192.168.10.1"
  domain_name_servers = ["192.168.10.3", "192.168.10.2"]
  ntp_servers         = ["192.168.10.2"]
  lease_time          = "%(lease_time)s"
}
"""

# The request members of the DHCP calls (the rest is the protocol's own).
MEMBERS = ("DhcpConfiguration", "DhcpConfigId", "IpAddress", "MacAddress", "Description",
           "StartIpAddress", "StopIpAddress")

IMPORTED = """
resource "skelvane_dhcp_config" "imp" {}

resource "skelvane_dhcp_option" "imp" {
  domain_name = "seeded.example"
}
"""


def config(mapping_description="printer", pool_stop="192.168.10.199", lease_time="3600"):
    return CONFIG % dict(mapping_description=mapping_description, pool_stop=pool_stop,
                         lease_time=lease_time)


class DhcpTest(harness.TerraformTestCase):
    def dhcp_calls(self, fc):
        """The DHCP calls since the last look, as (action, params), and clears the log."""
        out = [(e["action"], {k: v for k, v in e["params"] if k.startswith(MEMBERS)})
               for e in self.request_log(fc)
               if "Dhcp" in e["action"] and "Describe" not in e["action"]]
        self.clear_requests(fc)
        return out

    def configs(self, fc):
        return self.cloud_objects(fc, "dhcp_configs", "dhcp_config_id")

    def option_sets(self, fc):
        return self.cloud_objects(fc, "dhcp_options", "dhcp_options_id")

    def apply(self, ws, main_tf, summary):
        self.write_main_tf(ws, main_tf)
        r = self.run_ok(ws, "apply", "-auto-approve")
        self.assertIn(summary, r.stdout)
        return r

    def test_lifecycle(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace(config(), env=fc.env())

            # Create: the configuration empty, then its mappings and its pool; the option set
            # whole, its options in their fixed order.
            self.run_ok(ws, "apply", "-auto-approve")
            calls = self.dhcp_calls(fc)
            self.assertEqual([a for a, _ in calls if a != "CreateDhcpOptions"],
                             ["UlmixCreateDhcpConfig", "UlmixCreateDhcpStaticMapping",
                              "UlmixCreateDhcpStaticMapping", "UlmixCreateDhcpIpAddressPool"])
            (options,) = [p for a, p in calls if a == "CreateDhcpOptions"]
            # Entry N's values, a set's in its listing order.
            values = {}
            for k, v in options.items():
                if ".Value." in k:
                    values.setdefault(int(k.split(".")[1]), set()).add(v)
            self.assertEqual(values, {1: {"192.168.10.1"}, 2: {"192.168.10.2", "192.168.10.3"},
                                      3: {"192.168.10.2"}, 4: {"3600"}})
            (made,) = self.option_sets(fc).values()
            self.assertEqual([o["key"] for o in made["options"]],
                             ["default-router", "domain-name-servers", "ntp-servers",
                              "lease-time"])
            c = self.attributes(ws, "skelvane_dhcp_config.c")
            self.assertEqual(c["id"], c["dhcp_config_id"])
            self.assertEqual(sorted((m["static_mapping_ipaddress"],
                                     m["static_mapping_description"])
                                    for m in c["static_mapping"]),
                             [("192.168.10.20", "printer"), ("192.168.10.21", None)])
            cfg = self.configs(fc)[c["id"]]
            self.assertEqual(len(cfg["mappings"]), 2)
            o = self.attributes(ws, "skelvane_dhcp_option.o")
            self.assertEqual((o["id"], o["lease_time"], sorted(o["domain_name_servers"])),
                             (o["dhcp_option_id"], "3600", ["192.168.10.2", "192.168.10.3"]))
            self.plan_exit(ws, 0)

            # A mapping's description and a pool's end changed in place: removed by the old
            # values, added with the new ones, mappings first.
            self.apply(ws, config(mapping_description="printer two", pool_stop="192.168.10.150"),
                       "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual(self.dhcp_calls(fc), [
                ("UlmixDeleteDhcpStaticMapping",
                 {"DhcpConfigId": c["id"], "IpAddress": "192.168.10.20",
                  "MacAddress": "02:00:5e:10:00:20"}),
                ("UlmixCreateDhcpStaticMapping",
                 {"DhcpConfigId": c["id"], "IpAddress": "192.168.10.20",
                  "MacAddress": "02:00:5e:10:00:20", "Description": "printer two"}),
                ("UlmixDeleteDhcpIpAddressPool",
                 {"DhcpConfigId": c["id"], "StartIpAddress": "192.168.10.100",
                  "StopIpAddress": "192.168.10.199"}),
                ("UlmixCreateDhcpIpAddressPool",
                 {"DhcpConfigId": c["id"], "StartIpAddress": "192.168.10.100",
                  "StopIpAddress": "192.168.10.150", "Description": ""}),
            ])
            self.plan_exit(ws, 0)
            now = config(mapping_description="printer two", pool_stop="192.168.10.150")

            # A mapping removed behind Terraform's back: the refresh sees it, the apply adds it.
            cfg = self.configs(fc)[c["id"]]
            fc.control("POST", "/_fake/objects/dhcp_configs/" + c["id"],
                       {"mappings": [m for m in cfg["mappings"] if m["ip"] != "192.168.10.21"]})
            r = self.plan_exit(ws, 2)
            self.assertIn("Plan: 0 to add, 1 to change, 0 to destroy.", r.stdout)
            self.apply(ws, now, "Resources: 0 added, 1 changed, 0 destroyed.")
            self.assertEqual([(a, p["IpAddress"]) for a, p in self.dhcp_calls(fc)],
                             [("UlmixCreateDhcpStaticMapping", "192.168.10.21")])
            self.plan_exit(ws, 0)

            # A new lease time replaces the option set.
            r = self.apply(ws, config(mapping_description="printer two",
                                      pool_stop="192.168.10.150", lease_time="7200"),
                           "Resources: 1 added, 0 changed, 1 destroyed.")
            self.assertIn("# forces replacement", r.stdout)
            new_o = self.attributes(ws, "skelvane_dhcp_option.o")
            self.assertNotEqual(new_o["id"], o["id"])
            self.assertEqual(list(self.option_sets(fc)), [new_o["id"]])
            self.clear_requests(fc)

            # Both deleted behind Terraform's back: the refresh forgets them, the plan creates
            # them again.
            fc.control("DELETE", "/_fake/objects/dhcp_configs/" + c["id"])
            fc.control("DELETE", "/_fake/objects/dhcp_options/" + new_o["id"])
            r = self.plan_exit(ws, 2)
            self.assertIn("skelvane_dhcp_config.c will be created", r.stdout)
            self.assertIn("skelvane_dhcp_option.o will be created", r.stdout)
            self.assertIn("Plan: 2 to add, 0 to change, 0 to destroy.", r.stdout)

            # Import by ID.
            seeded_cfg = fc.control("POST", "/_fake/objects/dhcp_configs", {})["dhcp_config_id"]
            fc.control("POST", "/_fake/objects/dhcp_configs/" + seeded_cfg,
                       {"pools": [{"start": "10.1.0.10", "stop": "10.1.0.20",
                                   "description": "seeded"}]})
            seeded_opt = fc.control("POST", "/_fake/objects/dhcp_options",
                                    {"options": {"domain-name": ["seeded.example"]}}
                                    )["dhcp_options_id"]
            ws.write("imported.tf", IMPORTED)
            for address, ident in (("skelvane_dhcp_config.imp", seeded_cfg),
                                   ("skelvane_dhcp_option.imp", seeded_opt)):
                r = self.run_ok(ws, "import", address, ident)
                self.assertIn("Import successful!", r.stdout)
            imp = self.attributes(ws, "skelvane_dhcp_config.imp")
            self.assertEqual([(p["ipaddress_pool_start"], p["ipaddress_pool_description"])
                              for p in imp["ipaddress_pool"]], [("10.1.0.10", "seeded")])
            self.assertEqual(self.attributes(ws, "skelvane_dhcp_option.imp")["domain_name"],
                             "seeded.example")

            r = self.run_ok(ws, "destroy", "-auto-approve")
            self.assertIn("Destroy complete!", r.stdout)
            self.assertEqual(self.configs(fc), {})
            self.assertEqual(self.option_sets(fc), {})
            self.assertCleanLog(ws)

    def test_refused_addresses(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            ws = self.provider_workspace("""
provider "skelvane" {}

resource "skelvane_dhcp_option" "five_parts" {
  default_router = "10.0.0.0.1"
}

resource "skelvane_dhcp_option" "v6" {
  default_router = "2001:db8::1"
}

resource "skelvane_dhcp_config" "bad" {
  static_mapping {
    static_mapping_ipaddress  = "300.1.1.1"
    static_mapping_macaddress = "anything"
  }
  ipaddress_pool {
    ipaddress_pool_start = "10.0.0.10"
    ipaddress_pool_stop  = "ten"
  }
}
""", env=fc.env())
            r = self.run_fails(ws, "validate")
            for value in ("10.0.0.0.1", "300.1.1.1", "ten"):
                self.assertIn('"%s" is not a valid IPAddress' % value, r.stderr)
            self.assertNotIn("2001:db8::1", r.stderr)
            self.assertNotIn("anything", r.stderr)


if __name__ == "__main__":
    harness.main()
