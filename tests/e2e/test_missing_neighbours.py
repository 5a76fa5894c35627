"""Names that no object holds, under the real terraform, against the fake.

The rows are the plugin's declarations ("-neighbours"): every type, every attribute that names an
object of another type. One workspace holds them all, each row a resource of its own that names,
on its one attribute, an object the cloud does not hold ("mnx<N>"), beside a fixture of objects
that exist ("there").

- The plan warns at each row whose attribute has a look-up, and nowhere else: the cloud holds no
  object of that name (another resource of the apply could still make it, so never an error).
- The apply fails each row with the cloud's own text, points at the attribute (its line, where a
  path can name it: not inside a set of blocks) and says what to do; the state keeps nothing of
  the row but an object a step before the refused one made (tainted: the next apply makes it
  anew).
- Each row then names the fixture's object (by reference, as the advice says), and the next apply
  makes them all; the plan after it is empty, and the destroy removes everything.
"""

import json
import re

import harness

FIXTURE = """
resource "skelvane_security_group" "there" {
  group_name        = "mnsg"
  availability_zone = "east-11"
}
resource "skelvane_private_lan" "there" {
  private_lan_name  = "mnlan"
  cidr_block        = "10.91.0.0/16"
  availability_zone = "east-11"
}
resource "skelvane_instance" "there" {
  instance_id       = "mnsrv"
  image_id          = "1001"
  availability_zone = "east-11"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_key_pair" "there" {
  key_name   = "mnkeypair"
  public_key = base64encode("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq t@example")
}
resource "skelvane_multi_ip_address_group" "there" {
  name              = "mnmip"
  availability_zone = "east-11"
  ip_address_count  = 1
}
resource "skelvane_network_interface" "there" {
  network_id = skelvane_private_lan.there.network_id
}
resource "skelvane_load_balancer" "there" {
  load_balancer_name = "mnlb"
  load_balancer_port = 80
  instance_port      = 80
}
resource "skelvane_elb" "there" {
  elb_name          = "mnelb"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_router" "there" {
  name = "mnrt"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_route_table" "there" {}
resource "skelvane_nat_table" "there" {}
resource "skelvane_dhcp_config" "there" {}
resource "skelvane_dhcp_option" "there" {
  domain_name = "mn.example"
}
resource "skelvane_vpn_gateway" "there" {
  name = "mnvgw"
}
resource "skelvane_customer_gateway" "there" {
  name       = "mncgw"
  ip_address = "198.51.100.91"
}
resource "skelvane_db_security_group" "there" {
  group_name        = "mndbsg"
  availability_zone = "east-11"
}
resource "skelvane_db_instance" "there" {
  identifier     = "mndb"
  instance_class = "db.large8"
  engine         = "mysql"
}
resource "skelvane_db_parameter_group" "there" {
  name   = "mndbpg"
  family = "mysql8.0"
}
resource "skelvane_nas_security_group" "there" {
  group_name        = "mnnassg"
  availability_zone = "east-11"
}
resource "skelvane_dns_zone" "there" {
  name = "mn.example.org"
}
resource "skelvane_devops_firewall_group" "there" {
  name = "mndfw"
}
resource "skelvane_devops_parameter_group" "there" {
  name = "mndpg"
}
resource "skelvane_devops_instance" "there" {
  instance_id           = "mndevops"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.there.name
  parameter_group_name  = skelvane_devops_parameter_group.there.name
  disk_size             = 100
  initial_root_password = "Sweep-Passw0rd-1"
}
resource "skelvane_devops_runner" "there" {
  name          = "mnrun"
  instance_type = "c-small"
}
resource "skelvane_devops_runner_parameter_group" "there" {
  name = "mnrpg"
}
"""

# The fixture's object of each declared kind (neighbour type, attribute): what a row names once
# mended. The SSL certificate is the fake's own (a configuration names one by its ID).
SEEDED_CERTIFICATE = "mnssl"
MENDED = {
    ("skelvane_security_group", "group_name"): "skelvane_security_group.there.group_name",
    ("skelvane_private_lan", "private_lan_name"): "skelvane_private_lan.there.private_lan_name",
    ("skelvane_private_lan", "network_id"): "skelvane_private_lan.there.network_id",
    ("skelvane_instance", "instance_id"): "skelvane_instance.there.instance_id",
    ("skelvane_instance", "unique_id"): "skelvane_instance.there.unique_id",
    ("skelvane_key_pair", "key_name"): "skelvane_key_pair.there.key_name",
    ("skelvane_ssl_certificate", "fqdn_id"): '"%s"' % SEEDED_CERTIFICATE,
    ("skelvane_multi_ip_address_group", "id"): "skelvane_multi_ip_address_group.there.id",
    ("skelvane_network_interface", "network_interface_id"):
        "skelvane_network_interface.there.network_interface_id",
    ("skelvane_load_balancer", "load_balancer_name"):
        "skelvane_load_balancer.there.load_balancer_name",
    ("skelvane_elb", "elb_id"): "skelvane_elb.there.elb_id",
    ("skelvane_router", "name"): "skelvane_router.there.name",
    ("skelvane_router", "router_id"): "skelvane_router.there.router_id",
    ("skelvane_route_table", "route_table_id"): "skelvane_route_table.there.route_table_id",
    ("skelvane_nat_table", "nat_table_id"): "skelvane_nat_table.there.nat_table_id",
    ("skelvane_dhcp_config", "dhcp_config_id"): "skelvane_dhcp_config.there.dhcp_config_id",
    ("skelvane_dhcp_option", "dhcp_option_id"): "skelvane_dhcp_option.there.dhcp_option_id",
    ("skelvane_vpn_gateway", "name"): "skelvane_vpn_gateway.there.name",
    ("skelvane_vpn_gateway", "vpn_gateway_id"): "skelvane_vpn_gateway.there.vpn_gateway_id",
    ("skelvane_customer_gateway", "name"): "skelvane_customer_gateway.there.name",
    ("skelvane_customer_gateway", "customer_gateway_id"):
        "skelvane_customer_gateway.there.customer_gateway_id",
    ("skelvane_db_instance", "identifier"): "skelvane_db_instance.there.identifier",
    ("skelvane_db_security_group", "group_name"): "skelvane_db_security_group.there.group_name",
    ("skelvane_db_parameter_group", "name"): "skelvane_db_parameter_group.there.name",
    ("skelvane_nas_security_group", "group_name"): "skelvane_nas_security_group.there.group_name",
    ("skelvane_dns_zone", "id"): "skelvane_dns_zone.there.id",
    ("skelvane_devops_instance", "instance_id"): "skelvane_devops_instance.there.instance_id",
    ("skelvane_devops_firewall_group", "name"): "skelvane_devops_firewall_group.there.name",
    ("skelvane_devops_parameter_group", "name"): "skelvane_devops_parameter_group.there.name",
    ("skelvane_devops_runner", "name"): "skelvane_devops_runner.there.name",
    ("skelvane_devops_runner_parameter_group", "name"):
        "skelvane_devops_runner_parameter_group.there.name",
}

# Per type, its resource with each declared attribute at @path@ (a list one as [@path@]), and the
# values the rows that do not test an attribute give it (None: left out, with its line). @L@ is
# the row's label, @I@ a name of its own, @N@ its number. A row's own needs (an attribute that
# goes with the tested one, one that must be left out beside it) are in OVERRIDES.
TEMPLATES = {
    "skelvane_instance": ("""
resource "skelvane_instance" "@L@" {
  image_id       = "1001"
  instance_id    = "@I@"
  key_name       = @key_name@
  security_group = @security_group@
  network_interface {
    network_id                = @network_interface.network_id@
    network_name              = @network_interface.network_name@
    multi_ip_address_group_id = @network_interface.multi_ip_address_group_id@
  }
  network_interface {
    network_interface_id = @network_interface.network_interface_id@
  }
}
""", {"network_interface.network_id": '"net-COMMON_GLOBAL"'}),
    "skelvane_volume": ("""
resource "skelvane_volume" "@L@" {
  size               = 100
  instance_id        = @instance_id@
  instance_unique_id = @instance_unique_id@
}
""", {}),
    "skelvane_separate_instance_rule": ("""
resource "skelvane_separate_instance_rule" "@L@" {
  name               = "@I@"
  availability_zone  = "east-11"
  instance_id        = [@instance_id@]
  instance_unique_id = [@instance_unique_id@]
}
""", {}),
    "skelvane_network_interface": ("""
resource "skelvane_network_interface" "@L@" {
  network_id = @network_id@
}
""", {}),
    "skelvane_security_group_rule": ("""
resource "skelvane_security_group_rule" "@L@" {
  security_group_names       = [@security_group_names@]
  from_port                  = 4@N@
  to_port                    = 4@N@
  cidr_ip                    = @cidr@
  source_security_group_name = @source_security_group_name@
}
""", {"security_group_names": "skelvane_security_group.there.group_name",
      "cidr": '"0.0.0.0/0"'}),
    "skelvane_load_balancer": ("""
resource "skelvane_load_balancer" "@L@" {
  load_balancer_name = "@I@"
  load_balancer_port = 443
  instance_port      = 80
  instances          = [@instances@]
  ssl_certificate_id = @ssl_certificate_id@
}
""", {}),
    "skelvane_load_balancer_listener": ("""
resource "skelvane_load_balancer_listener" "@L@" {
  load_balancer_name = @load_balancer_name@
  load_balancer_port = @port@
  instance_port      = 8@N@
  instances          = [@instances@]
  ssl_certificate_id = @ssl_certificate_id@
}
""", {"load_balancer_name": "skelvane_load_balancer.there.load_balancer_name",
      "port": "8@N@"}),
    "skelvane_elb": ("""
resource "skelvane_elb" "@L@" {
  elb_name           = "@I@"
  availability_zone  = "east-11"
  protocol           = @protocol@
  lb_port            = 80
  instance_port      = 80
  instances          = [@instances@]
  route_table_id     = @route_table_id@
  ssl_certificate_id = @ssl_certificate_id@
  network_interface {
    network_id     = @network_interface.network_id@
    network_name   = @network_interface.network_name@
    is_vip_network = true
  }
}
""", {"protocol": '"HTTP"', "network_interface.network_id": '"net-COMMON_GLOBAL"'}),
    "skelvane_elb_listener": ("""
resource "skelvane_elb_listener" "@L@" {
  elb_id             = @elb_id@
  protocol           = @protocol@
  lb_port            = 8@N@
  instance_port      = 8@N@
  instances          = [@instances@]
  ssl_certificate_id = @ssl_certificate_id@
}
""", {"protocol": '"TCP"', "elb_id": "skelvane_elb.there.elb_id"}),
    "skelvane_router": ("""
resource "skelvane_router" "@L@" {
  name              = "@I@"
  availability_zone = "east-11"
  security_group    = @security_group@
  route_table_id    = @route_table_id@
  nat_table_id      = @nat_table_id@
  network_interface {
    network_id      = @network_interface.network_id@
    network_name    = @network_interface.network_name@
    ip_address      = @ip@
    dhcp_config_id  = @network_interface.dhcp_config_id@
    dhcp_options_id = @network_interface.dhcp_options_id@
  }
}
""", {"network_interface.network_id": '"net-COMMON_GLOBAL"'}),
    "skelvane_route_table": ("""
resource "skelvane_route_table" "@L@" {
  route {
    cidr_block   = "10.200.@N@.0/24"
    network_id   = @route.network_id@
    network_name = @route.network_name@
  }
}
""", {}),
    "skelvane_nat_table": ("""
resource "skelvane_nat_table" "@L@" {
  snat {
    rule_number                     = "1"
    protocol                        = "ALL"
    source_address                  = "192.168.80.20"
    outbound_interface_network_id   = @snat.outbound_interface_network_id@
    outbound_interface_network_name = @snat.outbound_interface_network_name@
  }
  dnat {
    rule_number                    = "2"
    protocol                       = "ALL"
    translation_address            = "192.168.80.40"
    inbound_interface_network_id   = @dnat.inbound_interface_network_id@
    inbound_interface_network_name = @dnat.inbound_interface_network_name@
  }
}
""", {"snat.outbound_interface_network_id": '"net-COMMON_GLOBAL"',
      "dnat.inbound_interface_network_id": '"net-COMMON_GLOBAL"'}),
    "skelvane_vpn_gateway": ("""
resource "skelvane_vpn_gateway" "@L@" {
  name              = "@I@"
  availability_zone = "east-11"
  network_id        = @network_id@
  network_name      = @network_name@
  ip_address        = @ip@
  security_group    = @security_group@
  route_table_id    = @route_table_id@
}
""", {}),
    "skelvane_vpn_connection": ("""
resource "skelvane_vpn_connection" "@L@" {
  type                  = "IPsec"
  vpn_gateway_id        = @vpn_gateway_id@
  vpn_gateway_name      = @vpn_gateway_name@
  customer_gateway_id   = @customer_gateway_id@
  customer_gateway_name = @customer_gateway_name@
}
""", {"vpn_gateway_id": "skelvane_vpn_gateway.there.vpn_gateway_id",
      "customer_gateway_id": "skelvane_customer_gateway.there.customer_gateway_id"}),
    "skelvane_web_proxy": ("""
resource "skelvane_router" "@L@" {
  name = "@I@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_web_proxy" "@L@" {
  router_id                     = @router_id@
  router_name                   = @router_name@
  listen_port                   = "8080"
  listen_interface_network_id   = @listen_interface_network_id@
  listen_interface_network_name = @listen_interface_network_name@
  bypass_interface_network_id   = @bypass_interface_network_id@
  bypass_interface_network_name = @bypass_interface_network_name@
}
""", {"router_id": "skelvane_router.@L@.router_id"}),
    "skelvane_remote_access_vpn_gateway": ("""
resource "skelvane_remote_access_vpn_gateway" "@L@" {
  cipher_suite       = ["ECDHE-RSA-AES256-GCM-SHA384"]
  pool_network_cidr  = "172.16.@N@.0/24"
  ssl_certificate_id = @ssl_certificate_id@
  ca_certificate_id  = @ca_certificate_id@
  network_interface {
    network_id = @network_interface.network_id@
    ip_address = "10.91.2.@N@"
  }
}
""", {"ssl_certificate_id": '"%s"' % SEEDED_CERTIFICATE,
      "network_interface.network_id": "skelvane_private_lan.there.network_id"}),
    "skelvane_db_instance": ("""
resource "skelvane_db_instance" "@L@" {
  identifier             = "@I@"
  instance_class         = "db.large8"
  engine                 = "mysql"
  db_security_group_name = @db_security_group_name@
  parameter_group_name   = @parameter_group_name@
  network_id             = @network_id@
  replicate_source_db    = @replicate_source_db@
  restore_to_point_in_time {
    source_db_instance_identifier = @restore_to_point_in_time.source_db_instance_identifier@
    use_latest_restorable_time    = @latest@
  }
}
""", {}),
    "skelvane_db_security_group": ("""
resource "skelvane_db_security_group" "@L@" {
  group_name        = "@I@"
  availability_zone = "east-11"
  rule {
    security_group_name = @rule.security_group_name@
  }
}
""", {}),
    "skelvane_nas_security_group": ("""
resource "skelvane_nas_security_group" "@L@" {
  group_name        = "@I@"
  availability_zone = "east-11"
  rule {
    security_group_name = @rule.security_group_name@
  }
}
""", {}),
    "skelvane_nas_instance": ("""
resource "skelvane_nas_instance" "@L@" {
  identifier              = "@I@"
  allocated_storage       = 100
  protocol                = "nfs"
  nas_security_group_name        = @nas_security_group_name@
  network_id                     = @network_id@
  private_ip_address             = @ip@
  private_ip_address_subnet_mask = @mask@
}
""", {}),
    "skelvane_dns_record": ("""
resource "skelvane_dns_record" "@L@" {
  zone_id = @zone_id@
  name    = "@I@"
  type    = "A"
  record  = "192.0.2.1"
}
""", {}),
    "skelvane_devops_backup_rule": ("""
resource "skelvane_devops_backup_rule" "@L@" {
  name        = "@I@"
  instance_id = @instance_id@
}
""", {}),
    "skelvane_devops_instance": ("""
resource "skelvane_devops_parameter_group" "@L@" {
  name = "@I@"
}
resource "skelvane_devops_instance" "@L@" {
  instance_id           = "@I@"
  instance_type         = "c-large"
  firewall_group_name   = @firewall_group_name@
  parameter_group_name  = @parameter_group_name@
  disk_size             = 100
  initial_root_password = "Sweep-Passw0rd-1"
  network_id            = @network_id@
  private_address       = @address@
}
""", {"firewall_group_name": "skelvane_devops_firewall_group.there.name",
      "parameter_group_name": "skelvane_devops_parameter_group.@L@.name"}),
    "skelvane_devops_runner": ("""
resource "skelvane_devops_runner" "@L@" {
  name            = "@I@"
  instance_type   = "c-small"
  network_id      = @network_id@
  private_address = @address@
}
""", {}),
    "skelvane_devops_runner_registration": ("""
resource "skelvane_devops_runner_registration" "@L@" {
  runner_name          = @runner_name@
  gitlab_url           = "https://gitlab.example.com/"
  parameter_group_name = @parameter_group_name@
  token                = "glrt-mn@N@0123456789abcdef"
}
""", {"runner_name": "skelvane_devops_runner.there.name",
      "parameter_group_name": "skelvane_devops_runner_parameter_group.there.name"}),
}

# (type, path) -> the row's own values beside the tested one (None leaves one out), and, under
# "@mended@", what it names once mended where that is not the fixture's object.
_LAN_IP = '"10.91.1.@N@"'
OVERRIDES = {
    ("skelvane_instance", "network_interface.network_name"):
        {"network_interface.network_id": None},
    ("skelvane_instance", "network_interface.multi_ip_address_group_id"):
        {"network_interface.network_id": '"net-MULTI_IP_ADDRESS"'},
    ("skelvane_security_group_rule", "source_security_group_name"): {"cidr": None},
    # A certificate goes on an HTTPS listener (port 443), which the cloud's balancer makes only
    # on a request of its own: mended, the balancer goes without one.
    ("skelvane_load_balancer", "ssl_certificate_id"): {"@mended@": None},
    ("skelvane_load_balancer_listener", "ssl_certificate_id"): {"port": "443", "@mended@": None},
    ("skelvane_elb", "network_interface.network_name"): {"network_interface.network_id": None},
    ("skelvane_elb", "ssl_certificate_id"): {"protocol": '"HTTPS"'},
    ("skelvane_elb_listener", "ssl_certificate_id"): {"protocol": '"HTTPS"'},
    ("skelvane_router", "network_interface.network_id"): {},
    ("skelvane_router", "network_interface.network_name"):
        {"network_interface.network_id": None, "ip": _LAN_IP},
    ("skelvane_router", "network_interface.dhcp_config_id"):
        {"network_interface.network_id": "skelvane_private_lan.there.network_id", "ip": _LAN_IP},
    ("skelvane_router", "network_interface.dhcp_options_id"):
        {"network_interface.network_id": "skelvane_private_lan.there.network_id", "ip": _LAN_IP},
    ("skelvane_vpn_gateway", "network_id"): {"ip": _LAN_IP},
    ("skelvane_vpn_gateway", "network_name"): {"ip": _LAN_IP},
    ("skelvane_vpn_connection", "vpn_gateway_name"): {"vpn_gateway_id": None},
    ("skelvane_vpn_connection", "customer_gateway_name"): {"customer_gateway_id": None},
    ("skelvane_web_proxy", "router_id"): {"@mended@": "skelvane_router.@L@.router_id"},
    ("skelvane_web_proxy", "router_name"):
        {"router_id": None, "@mended@": "skelvane_router.@L@.name"},
    ("skelvane_nat_table", "snat.outbound_interface_network_name"):
        {"snat.outbound_interface_network_id": None},
    ("skelvane_nat_table", "dnat.inbound_interface_network_name"):
        {"dnat.inbound_interface_network_id": None},
    ("skelvane_nas_instance", "network_id"): {"ip": _LAN_IP, "mask": '"/16"'},
    ("skelvane_devops_instance", "network_id"): {"address": '"10.91.3.@N@/16"'},
    # A parameter group serves one instance: the fixture's is its instance's.
    ("skelvane_devops_instance", "parameter_group_name"):
        {"@mended@": "skelvane_devops_parameter_group.@L@.name"},
    ("skelvane_db_instance", "restore_to_point_in_time.source_db_instance_identifier"):
        {"latest": "true"},
    ("skelvane_devops_runner", "network_id"): {"address": '"10.91.4.@N@/16"'},
}

# Rows whose create the cloud takes with a name no object holds: no Part of it gives a code for
# one, so the fake takes it too (the plan still warns where the attribute has a look-up).
TAKEN = {
    ("skelvane_db_security_group", "rule.security_group_name"):
        "a DB security group's entry for a computing group",
    ("skelvane_nas_security_group", "rule.security_group_name"):
        "a NAS security group's entry for a computing group",
}

PLACEHOLDER = re.compile(r"@([\w.]+)@")


def render(template, values):
    """`template` with each @key@ replaced by its value; a line holding a key whose value is None
    is left out, and so is a block whose every line was."""
    out = []
    for line in template.strip("\n").split("\n"):
        keys = PLACEHOLDER.findall(line)
        if any(values.get(k) is None for k in keys):
            continue
        for k in keys:
            line = line.replace("@%s@" % k, values[k])
        out.append(line)
    return re.sub(r"(?m)^[ \t]+\w+ \{\n[ \t]*\}\n", "", "\n".join(out) + "\n")


class Row:
    def __init__(self, number, type_, declared):
        self.number = number
        self.type = type_
        self.path = declared["path"]
        self.neighbour = (declared["type"], declared["attribute"])
        self.looked_up = declared["looked_up"]
        self.label = "r%d" % number
        self.address = "%s.%s" % (type_, self.label)
        self.missing = "mnx%03d" % number
        # A path Terraform can show the line of: not inside a set of blocks.
        self.lined = "." not in self.path

    def config(self, mended):
        template, defaults = TEMPLATES[self.type]
        extra = dict(OVERRIDES.get((self.type, self.path), {}))
        mended_value = extra.pop("@mended@", MENDED[self.neighbour])
        values = dict(defaults)
        for key in PLACEHOLDER.findall(template):
            values.setdefault(key, None)
        values.update(extra)
        values[self.path] = mended_value if mended else '"%s"' % self.missing
        values.update({"L": self.label, "I": "mnr%03d" % self.number, "N": str(self.number)})
        # The values refer to the row's own label and number too.
        values = {k: v if v is None else v.replace("@L@", self.label)
                  .replace("@N@", str(self.number)) for k, v in values.items()}
        return render(template, values)


def rows():
    out = []
    for type_, entries in sorted(harness.declared_neighbours().items()):
        for declared in sorted(entries, key=lambda d: d["path"]):
            out.append(Row(len(out) + 1, type_, declared))
    return out


def diagnostics(output, severity):
    """The diagnostics of a -json run of `severity`, by resource address ("" for none)."""
    out = {}
    for line in output.splitlines():
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        diag = msg.get("diagnostic") if isinstance(msg, dict) else None
        if diag and diag.get("severity") == severity:
            out.setdefault(diag.get("address") or "", []).append(diag)
    return out


class MissingNeighbourTest(harness.TerraformTestCase):
    def test_every_declared_neighbour_no_object_holds_is_warned_of_and_pointed_at(self):
        all_rows = rows()
        # Every declared type has its configuration, and every row names a fixture's object once
        # mended: a declaration the table lacks fails here, not silently.
        self.assertEqual(sorted({r.type for r in all_rows} - set(TEMPLATES)), [])
        self.assertEqual(sorted({r.neighbour for r in all_rows} - set(MENDED)), [])
        for r in all_rows:
            self.assertIn("@%s@" % r.path, TEMPLATES[r.type][0], r.address)

        def config(mended):
            return FIXTURE + "".join(r.config(mended) for r in all_rows)

        seed = harness.certificates(SEEDED_CERTIFICATE)
        with harness.fake_cloud(self.scratch_dir(), config=seed) as fc:
            ws = self.provider_workspace(config(False), env=fc.env())
            back = self.own_log(ws, ".refused")
            plan = self.run_ok(ws, "plan", "-json", "-no-color")
            warned = diagnostics(plan.stdout, "warning")
            for r in all_rows:
                with self.subTest(row=r.address, path=r.path, step="plan"):
                    said = [d for d in warned.get(r.address, ())
                            if '"%s" names "%s"' % (r.path, r.missing) in d["summary"]]
                    if not r.looked_up:
                        self.assertEqual(said, [])
                        continue
                    self.assertEqual(len(said), 1, warned.get(r.address))
                    self.assertIn("which no %s holds now" % r.neighbour[0], said[0]["summary"])
                    self.assertIn("so that Terraform makes it before this one", said[0]["detail"])
                    if r.lined:
                        self.assertIn(r.missing, said[0]["snippet"]["code"])

            applied = self.run_fails(ws, "apply", "-auto-approve", "-json", "-no-color")
            errors = diagnostics(applied.stdout, "error")
            for r in all_rows:
                with self.subTest(row=r.address, path=r.path, step="apply"):
                    if (r.type, r.path) in TAKEN:
                        self.assertNotIn(r.address, errors)
                        continue
                    own = errors.get(r.address, [])
                    self.assertEqual(len(own), 1, own)
                    diag = own[0]
                    # The cloud's own text, and what to do about it.
                    self.assertIn(r.missing, diag["summary"])
                    self.assertIn("`%s` names \"%s\", and the cloud holds no %s of that name: "
                                  "create it first (name it by its resource's `%s`"
                                  % (r.path, r.missing, r.neighbour[0], r.neighbour[1]),
                                  diag["detail"])
                    if r.lined:
                        self.assertRegex(diag["snippet"]["code"],
                                         r"\b%s\s*=.*\b%s\b" % (r.path, r.missing))
                    # Nothing of it, or the object a step before the refused one made (kept,
                    # tainted: the next apply makes it anew).
                    kept = self.state_instance(ws, r.address)
                    self.assertIn(None if kept is None else kept["status"], (None, "tainted"))
            back()
            self.write_main_tf(ws, config(True))
            self.run_ok(ws, "apply", "-auto-approve")
            self.plan_exit(ws, 0)
            self.run_ok(ws, "destroy", "-auto-approve")
            self.assertCleanLog(ws)


if __name__ == "__main__":
    harness.main()
