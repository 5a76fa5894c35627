"""The advice on a name another configuration holds, for every type whose ID is known before its
create (a name the user chooses, a server's instance_id), under the real terraform, against the
fake cloud.

Another workspace holds, for each type of HELD, two objects: one under the name "held<N>a" with
the settings this workspace gives, one under "held<N>c" with another value of one setting. This
workspace's creates of both names are refused, and nothing of them is kept in the state. The
advice for the one that agrees offers it for import with its own import ID; the other is named as
another configuration's, with the setting, and never offered. The offered imports, taken as
printed (the security group's by `terraform import`, the others by import blocks), lead to an
apply that sends nothing to the cloud, and then to an empty plan; the other workspace's plan stays
empty too. A database or NAS instance whose holder agrees on everything but the master password,
which the cloud never reports, cannot be compared: it is not offered, and the error says why
without the password.

A Ctrl-C while the read of a holder is held on the wire ends the apply (the read is stopped, not
awaited), and the error says that the holder could not be compared, that the stop came, and where
the object is; nothing is offered.
"""

import time

import harness

KEY = harness.ssh_line("held-names")[0]

def resource(type_, *lines):
    """A configuration of one `type_` named @N@, of `lines`."""
    return 'resource "%s" "@N@" {\n%s}\n' % (type_, "".join("  %s\n" % l for l in lines))


def described(type_, *lines):
    """resource() with the description @S@."""
    return resource(type_, *lines, 'description = "@S@"')


NIC = 'network_interface {\n    network_id = "net-COMMON_GLOBAL"\n  }'

# (type, the setting a holder shows otherwise, a configuration of the name @N@ with @S@ for that
# setting, the value this workspace and the agreeing holder give it, the other holder's value,
# the import ID of the object named @N@).
HELD = [
    ("skelvane_key_pair", "description",
     described("skelvane_key_pair", 'key_name = "@N@"',
               'public_key = base64encode("%s")' % KEY), "same", "theirs", "@N@"),
    ("skelvane_security_group", "availability_zone",
     resource("skelvane_security_group", 'group_name = "@N@"', 'availability_zone = "@S@"'),
     "east-11", "east-12", "@N@"),
    ("skelvane_separate_instance_rule", "description",
     described("skelvane_separate_instance_rule", 'name = "@N@"', 'availability_zone = "east-11"'),
     "same", "theirs", "@N@"),
    # The balancer is found by the listener this workspace gives it, and its import ID names the
    # listener the holder shows.
    ("skelvane_load_balancer", "instance_port",
     resource("skelvane_load_balancer", 'load_balancer_name = "@N@"', "load_balancer_port = 80",
              "instance_port = @S@"), "80", "8080", "@N@_80_80"),
    ("skelvane_instance", "description",
     described("skelvane_instance", 'instance_id = "@N@"', 'image_id = "1001"', NIC),
     "same", "theirs", "@N@"),
    ("skelvane_db_parameter_group", "description",
     described("skelvane_db_parameter_group", 'name = "@N@"', 'family = "mysql8.0"'),
     "same", "theirs", "@N@"),
    ("skelvane_db_security_group", "description",
     described("skelvane_db_security_group", 'group_name = "@N@"', 'availability_zone = "east-11"'),
     "same", "theirs", "@N@"),
    ("skelvane_nas_security_group", "description",
     described("skelvane_nas_security_group", 'group_name = "@N@"',
               'availability_zone = "east-11"'), "same", "theirs", "@N@"),
    ("skelvane_dns_zone", "comment",
     resource("skelvane_dns_zone", 'name = "@N@.example.org"', 'comment = "@S@"'),
     "same", "theirs", "@N@.example.org"),
    ("skelvane_storage_bucket", "versioning",
     resource("skelvane_storage_bucket", 'bucket = "@N@"', "versioning {\n    enabled = @S@\n  }"),
     "false", "true", "@N@"),
    ("skelvane_devops_firewall_group", "description",
     described("skelvane_devops_firewall_group", 'name = "@N@"'), "same", "theirs", "@N@"),
    ("skelvane_devops_parameter_group", "description",
     described("skelvane_devops_parameter_group", 'name = "@N@"'), "same", "theirs", "@N@"),
    ("skelvane_devops_runner_parameter_group", "description",
     described("skelvane_devops_runner_parameter_group", 'name = "@N@"'), "same", "theirs", "@N@"),
]

SECRET = "Held-Secret-0815"

# Types whose configuration gives a write-only value the cloud never reports, which an update
# sends: a holder that agrees on every other setting cannot be compared, and is not offered.
# (type, the write-only attribute, a configuration of the name @N@).
UNCOMPARED = [
    ("skelvane_db_instance", "password",
     resource("skelvane_db_instance", 'identifier = "@N@"', 'instance_class = "db.large8"',
              'engine = "MySQL"', 'username = "admin"', 'password = "%s"' % SECRET)),
    ("skelvane_nas_instance", "master_user_password",
     resource("skelvane_nas_instance", 'identifier = "@N@"', "allocated_storage = 100",
              'protocol = "cifs"', 'master_username = "admin"',
              'master_user_password = "%s"' % SECRET)),
]


def uncompared_configuration():
    return "".join(snippet.replace("@N@", "heldu%d" % i)
                   for i, (_, _, snippet) in enumerate(UNCOMPARED))


def name(i, tag):
    return "held%d%s" % (i, tag)


def block(i, tag, value):
    _, _, snippet, _, _, _ = HELD[i]
    return snippet.replace("@N@", name(i, tag)).replace("@S@", value)


def configuration(tags):
    """Every type of HELD under the names of `tags` ("a", "c"), the setting at the value that
    `tags` gives by row: "same" (this workspace's) or "other"."""
    out = ['provider "skelvane" {}\n']
    for i, (_, _, _, same, other, _) in enumerate(HELD):
        for tag, which in tags.items():
            out.append(block(i, tag, same if which == "same" else other))
    return "".join(out)


def diagnostic(stderr, address):
    """The diagnostic of `stderr` whose "with" line names `address`, as one line."""
    for diag in harness.flat(stderr).split("Error: ")[1:]:
        if " with %s," % address in diag:
            return diag
    return ""


class HeldNamesTest(harness.TerraformTestCase):
    def test_a_name_another_configuration_holds_is_offered_only_where_the_holder_agrees(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            theirs = self.provider_workspace(configuration({"a": "same", "c": "other"}) +
                                             uncompared_configuration(), env=fc.env())
            self.run_ok(theirs, "apply", "-auto-approve", "-parallelism=16")
            ws = self.provider_workspace(configuration({"a": "same", "c": "same"}) +
                                         uncompared_configuration(), env=fc.env())
            r = self.run_fails(ws, "apply", "-auto-approve", "-parallelism=16")
            text = harness.flat(r.stderr)
            self.assertNotIn(SECRET, r.stdout + r.stderr + ws.trace_log())
            for i, (type_, secret, _) in enumerate(UNCOMPARED):
                with self.subTest(type_):
                    said = diagnostic(r.stderr, "%s.heldu%d" % (type_, i))
                    self.assertIn('The cloud already holds "heldu%d", which could not be compared '
                                  "with this configuration (the cloud never reports %s, so a plan "
                                  "after its import would send the value this configuration gives)"
                                  ", so it is not offered for import" % (i, secret), said)
                    self.assertEqual(harness.offered_imports(r.stderr, type_), [])
            imports = []
            for i, (type_, setting, _, _, _, import_id) in enumerate(HELD):
                with self.subTest(type_):
                    agreeing, other = name(i, "a"), name(i, "c")
                    for n in (agreeing, other):
                        self.assertIsNone(self.state_instance(ws, "%s.%s" % (type_, n)))
                        # The system's own text first, then the advice.
                        said = diagnostic(r.stderr, "%s.%s" % (type_, n))
                        self.assertLess(said.find("already"), said.find("The cloud already holds"),
                                        said)
                        self.assertGreaterEqual(said.find("already"), 0, said)
                    held = self.attributes(theirs, "%s.%s" % (type_, other))["id"]
                    self.assertIn('The cloud already holds "%s", which shows %s' % (held, setting),
                                  diagnostic(r.stderr, "%s.%s" % (type_, other)))
                    self.assertIn("It is another configuration's, not this resource's, so it is "
                                  "not offered for import.", text)
                    offered = [o.strip('"') for o in harness.offered_imports(r.stderr, type_)]
                    own = import_id.replace("@N@", agreeing)
                    self.assertEqual(offered, [own])
                    imports.append((type_, agreeing, own))

            # The offered imports lead to an apply that sends nothing, then to an empty plan.
            agree = configuration({"a": "same"})
            self.write_main_tf(ws, agree)
            sg = [(t, n, own) for t, n, own in imports if t == "skelvane_security_group"]
            for type_, n, own in sg:
                self.run_ok(ws, "import", "%s.%s" % (type_, n), own)
            ws.write("imports.tf", "".join(
                'import {\n  to = %s.%s\n  id = "%s"\n}\n' % entry for entry in imports
                if entry not in sg))
            self.clear_requests(fc)
            self.run_ok(ws, "apply", "-auto-approve", "-parallelism=16")
            self.assertEqual(self.writes(fc), [])
            self.plan_exit(ws, 0)
            # The holders stand as their configuration made them.
            self.plan_exit(theirs, 0)

    def test_a_stop_during_the_look_at_the_holder(self):
        with harness.fake_cloud(self.scratch_dir()) as fc:
            config = 'provider "skelvane" {}\n' + block(0, "s", "same")
            theirs = self.provider_workspace(config, env=fc.env())
            self.run_ok(theirs, "apply", "-auto-approve")
            ws = self.provider_workspace(config, env=fc.env())
            # The plan of a new key pair reads nothing: the first describe is the look.
            fc.control("POST", "/_fake/faults", {"action": "DescribeKeyPairs", "kind": "delay",
                                                 "delay": 600})
            running = ws.start("apply", "-auto-approve")
            while not running.done() and fc.control("GET", "/_fake/faults")["faults"]:
                time.sleep(0.05)
            self.assertFalse(running.done(), "the apply ended before the look was held")
            running.interrupt()
            # Well before the held answer would come.
            r = running.wait(timeout=120)
            self.assertEqual(r.returncode, 1, str(r))
            said = diagnostic(r.stderr, "skelvane_key_pair.%s" % name(0, "s"))
            self.assertIn('The cloud already holds "%s", which could not be compared with this '
                          "configuration (a stop ended it), so it is not offered for import"
                          % name(0, "s"), said)
            self.assertIn("The state keeps no object for this resource", said)
            self.assertNotIn("terraform import", r.stderr)
            self.assertIsNone(self.state_instance(ws, "skelvane_key_pair." + name(0, "s")))


if __name__ == "__main__":
    harness.main()
