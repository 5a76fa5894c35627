"""Two configurations of the provider in one apply, each in a region of its own, with the real
terraform against the local fake cloud whose regions keep objects of their own.

The processes of one run share what their applies did to names (which LAN held a name before
the apply changed it), so that Terraform's plan within the apply agrees with the plan before it.
A name in one region is not the same name in another: east's notes must not decide what a name
means in west.

- East renames its LAN away from a name while west renames its own LAN to it, with a server on
  that LAN following by reference: in west that is a rename (no LAN held the name there), which
  sends nothing for the server and keeps its addresses. Had west read east's note, the plan
  within the apply would take it for a move to east's LAN and differ from the first
  ("inconsistent final plan").
- East creates a LAN under a name while west's server moves to west's own LAN of that name: in
  west that is a move to another LAN, which the apply sends. Had west read east's note, the
  apply would take it for a rename and refuse it ("names another object").

An ID names an object only in the region that handed it out: two aliases in two regions each
make an elastic IP and a multi-IP address group of one name, and both regions hand out the same
address and group ID. West's answers arrive; east's are lost after the cloud acted: east's error
names its address with the import command, and its group is kept (tainted) on the proof of its
name, though west's creates were answered with the same IDs.

Two aliases with two access keys on one account share the IDs that their creates were answered
with: where one alias's create of a route table (a kind without a name) loses its answer while
the other alias's create lands, the other's table is not offered as the lost create's. Nor is it
where the other's create is still on its way when the lost create lists: the cloud made the
other's table before that listing, and its answer comes a second after the listing's.
"""


import contextlib

import harness

CONFIG = """
provider "skelvane" {}

provider "skelvane" {
  alias  = "west"
  region = "jp-west-1"
}

resource "skelvane_private_lan" "east" {
  private_lan_name = "%(east)s"
  cidr_block       = "192.168.60.0/24"
}
%(east_new)s
resource "skelvane_private_lan" "west" {
  provider         = skelvane.west
  private_lan_name = "%(west)s"
  cidr_block       = "192.168.61.0/24"
  # Its change lands after east's, so that east's notes are there when west plans again.
  depends_on = [skelvane_private_lan.east]
}

resource "skelvane_private_lan" "west_spare" {
  provider         = skelvane.west
  private_lan_name = "spare"
  cidr_block       = "192.168.63.0/24"
}

resource "skelvane_instance" "web" {
  provider    = skelvane.west
  instance_id = "web1"
  image_id    = "1001"
  depends_on  = [%(server_after)s]
  network_interface { network_id = "net-COMMON_GLOBAL" }
  network_interface { network_name = skelvane_private_lan.%(server_lan)s.private_lan_name }
}
"""

EAST_NEW = """
resource "skelvane_private_lan" "east_new" {
  private_lan_name = "spare"
  cidr_block       = "192.168.62.0/24"
}
"""


def config(east, west, server_lan="west", east_new=False):
    after = ["skelvane_private_lan.east"] + (["skelvane_private_lan.east_new"] if east_new else [])
    return CONFIG % dict(east=east, west=west, server_lan=server_lan,
                         east_new=EAST_NEW if east_new else "", server_after=", ".join(after))


class ProviderConfigurationsTest(harness.TerraformTestCase):
    def server_lan(self, ws):
        nic = [n for n in self.attributes(ws, "skelvane_instance.web")["network_interface"]
               if n.get("network_name")]
        return nic[0]["network_name"]

    def test_a_name_in_one_region_is_not_the_same_name_in_another(self):
        with harness.fake_cloud(self.scratch_dir(), config={"regions_apart": True}) as fc:
            ws = self.provider_workspace(config(east="shared", west="home"), env=fc.env())
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.plan_exit(ws, 0)
            west_id = self.attributes(ws, "skelvane_private_lan.west")["network_id"]
            address = self.attributes(ws, "skelvane_instance.web")["private_ip"]

            # East renames away from "shared", west renames to it: two renames, nothing for the
            # server, whose addresses stay.
            self.write_main_tf(ws, config(east="elsewhere", west="shared"))
            server = self.plan_changes(ws)["skelvane_instance.web"]
            self.assertEqual(server["actions"], ["update"])
            self.assertNotIn("private_ip", server["after_unknown"])
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertNotIn("inconsistent final plan", r.stdout + r.stderr)
            self.assertEqual(sorted(p["Value"] for p in
                                    self.requests(fc, "UlmixModifyPrivateLanAttribute")),
                             ["elsewhere", "shared"])
            self.assertEqual(self.requests(fc, "UlmixUpdateInstanceNetworkInterfaces"), [])
            self.assertEqual(self.server_lan(ws), "shared")
            self.assertEqual(self.attributes(ws, "skelvane_private_lan.west")["network_id"],
                             west_id)
            self.assertEqual(self.attributes(ws, "skelvane_instance.web")["private_ip"], address)
            self.plan_exit(ws, 0)

            # East makes a LAN "spare" while west's server moves to west's own "spare": a move,
            # which the apply sends.
            self.write_main_tf(ws, config(east="elsewhere", west="shared", server_lan="west_spare",
                                          east_new=True))
            self.clear_requests(fc)
            r = self.run_ok(ws, "apply", "-auto-approve", "-parallelism=10")
            self.assertNotIn("names another object", r.stdout + r.stderr)
            self.assertEqual(len(self.requests(fc, "UlmixCreatePrivateLan")), 1)
            self.assertEqual(len(self.requests(fc, "UlmixUpdateInstanceNetworkInterfaces")), 1)
            self.assertEqual(self.server_lan(ws), "spare")
            self.assertEqual(
                [p for p in self.requests(fc, "UlmixUpdateInstanceNetworkInterfaces")[0].values()
                 if p == "spare"], ["spare"])
            self.plan_exit(ws, 0)
            self.assertEqual(ws.log_errors(), [])

            self.run_ok(ws, "destroy", "-auto-approve", "-parallelism=10")
            self.assertEqual(ws.state()["resources"], [])


REGIONS = """
provider "skelvane" {}

provider "skelvane" {
  alias  = "west"
  region = "jp-west-1"
}

resource "skelvane_elastic_ip" "west" {
  provider          = skelvane.west
  ip_type           = false
  availability_zone = "jp-west-11"
}

resource "skelvane_elastic_ip" "east" {
  ip_type           = false
  availability_zone = "jp-east-11"
  depends_on        = [skelvane_elastic_ip.west]
}

resource "skelvane_multi_ip_address_group" "west" {
  provider          = skelvane.west
  name              = "pool"
  availability_zone = "jp-west-11"
  ip_address_count  = 2
}

resource "skelvane_multi_ip_address_group" "east" {
  name              = "pool"
  availability_zone = "jp-east-11"
  ip_address_count  = 2
  depends_on        = [skelvane_multi_ip_address_group.west]
}
"""


class AnswersOfAnotherRegionTest(harness.TerraformTestCase):
    def test_another_region_s_answers_rule_out_nothing(self):
        with harness.fake_cloud(self.scratch_dir(), config={"regions_apart": True}) as fc:
            ws = self.provider_workspace(REGIONS, env=fc.env())
            # West's create of each kind comes first and is answered; east's loses its answer
            # after the cloud acted.
            for action in ("AllocateAddress", "CreateMultiIpAddressGroup"):
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "delay",
                                                     "delay": 0})
                fc.control("POST", "/_fake/faults", {"action": action, "kind": "drop",
                                                     "after": True})
            # One kind per run, so that each region hands out its address and then its group (one
            # counter each), and both give the same IDs.
            r = self.run_fails(ws, "apply", "-auto-approve", "-target=skelvane_elastic_ip.east")
            r2 = self.run_fails(ws, "apply", "-auto-approve",
                                "-target=skelvane_multi_ip_address_group.east")
            self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []}, r.stderr)
            west_ip = self.attributes(ws, "skelvane_elastic_ip.west")["id"]
            west_group = self.attributes(ws, "skelvane_multi_ip_address_group.west")["id"]
            # East (the default region's objects) was handed the same address and group ID.
            self.assertEqual(list(self.cloud_objects(fc, "addresses", "address")), [west_ip])
            self.assertEqual(list(self.cloud_objects(fc, "multi_ip_address_groups",
                                                     "multi_ip_address_group_id")), [west_group])
            text = " ".join((r.stderr + r2.stderr).split())
            self.assertNotIn("No such object is listed", text)
            self.assertIsNone(self.state_instance(ws, "skelvane_elastic_ip.east"))
            self.assertEqual(harness.offered_imports(r.stderr, "skelvane_elastic_ip"), [west_ip])
            group = self.state_instance(ws, "skelvane_multi_ip_address_group.east")
            self.assertEqual((group["attributes"]["id"], group.get("status")),
                             (west_group, "tainted"))


# One account, two access keys: the default configuration and the alias "second". The alias's
# table and the second table of the default configuration are made after the first, so that the
# default configuration's one listing of the apply comes before either of them.
ALIASES = """
provider "skelvane" {}

provider "skelvane" {
  alias      = "second"
  access_key = "SECONDKEY"
  secret_key = "SECONDSECRET"
}

resource "skelvane_route_table" "first" {}

resource "skelvane_route_table" "lost" {
  depends_on = [skelvane_route_table.first]
}

resource "skelvane_route_table" "other" {
  provider   = skelvane.second
  depends_on = [skelvane_route_table.first]
}
"""


class TwoAccessKeysOneAccountTest(harness.TerraformTestCase):
    OURS = {"AccessKeyId": "FAKEACCESSKEY"}
    SECOND = {"AccessKeyId": "SECONDKEY"}

    @contextlib.contextmanager
    def planned(self):
        """The fake cloud with both keys, and the workspace with its plan."""
        keys = {"FAKEACCESSKEY": "FAKESECRETKEY", "SECONDKEY": "SECONDSECRET"}
        with harness.fake_cloud(self.scratch_dir(), config={"credentials": keys}) as fc:
            ws = self.provider_workspace(ALIASES, env=fc.env())
            self.run_ok(ws, "plan", "-out=tfplan")
            # The default configuration's first create goes through.
            fc.control("POST", "/_fake/faults", {"action": "CreateRouteTable", "kind": "delay",
                                                 "delay": 0, "with": self.OURS})
            yield ws, fc

    def apply_with_one_lost(self, ws, fc):
        """Applies the plan, whose lost table's create loses its answer under the faults set:
        its error offers only the lost table, and the others are in the state."""
        r = self.run_fails(ws, "apply", "-parallelism=10", "tfplan")
        self.assertEqual(fc.control("GET", "/_fake/faults"), {"faults": []}, r.stderr)
        first = self.attributes(ws, "skelvane_route_table.first")["id"]
        other = self.attributes(ws, "skelvane_route_table.other")["id"]
        self.assertIsNone(self.state_instance(ws, "skelvane_route_table.lost"))
        [lost] = set(self.cloud_objects(fc, "route_tables", "route_table_id")) - {first, other}
        self.assertEqual(harness.offered_imports(r.stderr, "skelvane_route_table"), [lost])
        self.assertEqual([e for e in ws.log_errors() if "skelvane_route_table.lost" not in e], [])
        self.assertNotIn("SECONDSECRET", ws.trace_log())

    def test_the_other_configuration_s_object_is_not_offered(self):
        with self.planned() as (ws, fc):
            # The default configuration's second create is held until the alias has read its own
            # new table (its create has returned), and then loses its answer after the cloud
            # acted.
            fc.control("POST", "/_fake/faults", {
                "action": "CreateRouteTable", "kind": "drop", "after": True, "with": self.OURS,
                "delay": 60, "until": {"action": "DescribeRouteTables",
                                       "with": dict(self.SECOND, **{"RouteTableId.1": None})}})
            self.apply_with_one_lost(ws, fc)

    def test_a_create_on_the_wire_while_the_lost_one_lists_is_not_offered(self):
        with self.planned() as (ws, fc):
            # The lost create acts once the alias's create has arrived and answers 500; the
            # alias's table is made at once, and its answer held until a second after the lost
            # create's listing has arrived.
            fc.control("POST", "/_fake/faults", {
                "action": "CreateRouteTable", "kind": "error", "status": 500, "after": True,
                "with": self.OURS, "delay": 60,
                "until": {"action": "CreateRouteTable", "with": self.SECOND, "ever": True}})
            fc.control("POST", "/_fake/faults", {
                "action": "CreateRouteTable", "kind": "delay", "after": True, "with": self.SECOND,
                "delay": 60, "linger": 1,
                "until": {"action": "DescribeRouteTables", "with": self.OURS}})
            self.apply_with_one_lost(ws, fc)


if __name__ == "__main__":
    harness.main()
