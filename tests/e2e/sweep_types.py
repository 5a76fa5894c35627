"""Per resource type, two small configurations, applied and planned again against the fake:

- "bare": every optional block and attribute of the type left out (the helpers it needs, such
  as a LAN for an interface, are written the same way);
- "empty": the same with every optional text attribute of the type set to "" where the schema
  allows it (what `terraform validate` refuses is left out again).

Both must apply, and `plan -detailed-exitcode` must then exit 0. All types of an area go into one
workspace (both variants side by side), so the area costs one apply, one plan and one destroy.
Beside them, each type whose delete finds its way past a neighbour (GONE) has its object there
too; before the destroy its neighbours are deleted behind Terraform's back, and the destroy must
still delete the type's object. And each type of which several resources change one neighbour
(SHARED: a balancer's listeners, a group's rules, a LAN's attachments) has several made in the
same apply: none may meet its neighbour busy with the provider's own previous change.

Before that, one `terraform validate` crosses every limit the types' docs pages state for a
top-level text or number argument ("1 to 63 characters", "at most 40 characters", "1 to 65535",
"at least 1", "one of `a`, `b`"): per limit a copy of the type's bare configuration holds the
first value outside it, and validate must refuse each with a message that names the limit.
"""

import json
import os
import re
import time

import harness

# The types' bare configurations. The type's own resource is "main_@V@"; @V@ is the variant
# ("bare" or "empty"), @N@ a number of the variant (1 or 2) for addresses that must differ.
# Where the service cannot work without something that the schema leaves optional (a router's
# or VPN gateway's name, a VPN connection's two gateways, a rule's ports), the configuration gives
# just that.
TYPES = {
    "computing": {
        "skelvane_key_pair": '''
resource "skelvane_key_pair" "main_@V@" {
  key_name   = "tkey@V@"
  public_key = base64encode("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq t@example")
}
''',
        "skelvane_instance": '''
resource "skelvane_instance" "main_@V@" {
  image_id = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''',
        "skelvane_volume": '''
resource "skelvane_volume" "main_@V@" {
  size = 100
}
''',
        "skelvane_elastic_ip": '''
resource "skelvane_elastic_ip" "main_@V@" {
  ip_type           = false
  availability_zone = "east-11"
}
''',
        "skelvane_network_interface": '''
resource "skelvane_private_lan" "nic_@V@" {
  cidr_block = "10.6@N@.0.0/24"
}
resource "skelvane_network_interface" "main_@V@" {
  network_id = skelvane_private_lan.nic_@V@.network_id
}
''',
        "skelvane_multi_ip_address_group": '''
resource "skelvane_multi_ip_address_group" "main_@V@" {
  name              = "tmip@V@"
  availability_zone = "east-11"
  ip_address_count  = 1
}
''',
        "skelvane_separate_instance_rule": '''
resource "skelvane_separate_instance_rule" "main_@V@" {
  name              = "tsir@V@"
  availability_zone = "east-11"
}
''',
        "skelvane_security_group": '''
resource "skelvane_security_group" "main_@V@" {
  group_name        = "tsg@V@"
  availability_zone = "east-11"
}
''',
        "skelvane_security_group_rule": '''
resource "skelvane_security_group" "rule_@V@" {
  group_name        = "tsgr@V@"
  availability_zone = "east-11"
}
resource "skelvane_security_group_rule" "main_@V@" {
  security_group_names = [skelvane_security_group.rule_@V@.group_name]
  from_port            = 443
  to_port              = 443
  cidr_ip              = "0.0.0.0/0"
}
''',
        "skelvane_ssl_certificate": '''
resource "skelvane_ssl_certificate" "main_@V@" {
  certificate = file("certs/server.crt")
  key         = file("certs/server.key")
}
''',
        "skelvane_load_balancer": '''
resource "skelvane_load_balancer" "main_@V@" {
  load_balancer_name = "tlb@V@"
  load_balancer_port = 80
  instance_port      = 80
}
''',
        "skelvane_load_balancer_listener": '''
resource "skelvane_load_balancer" "listener_@V@" {
  load_balancer_name = "tlbl@V@"
  load_balancer_port = 80
  instance_port      = 80
}
resource "skelvane_load_balancer_listener" "main_@V@" {
  load_balancer_name = skelvane_load_balancer.listener_@V@.load_balancer_name
  load_balancer_port = 8080
  instance_port      = 8080
}
''',
    },
    "network": {
        "skelvane_customer_gateway": '''
resource "skelvane_customer_gateway" "main_@V@" {
  ip_address = "198.51.100.7@N@"
}
''',
        "skelvane_dhcp_config": '''
resource "skelvane_dhcp_config" "main_@V@" {}
''',
        "skelvane_dhcp_option": '''
resource "skelvane_dhcp_option" "main_@V@" {
  domain_name = "t@V@.example"
}
''',
        "skelvane_nat_table": '''
resource "skelvane_nat_table" "main_@V@" {}
''',
        "skelvane_private_lan": '''
resource "skelvane_private_lan" "main_@V@" {
  cidr_block = "10.7@N@.0.0/24"
}
''',
        "skelvane_route_table": '''
resource "skelvane_route_table" "main_@V@" {}
''',
        "skelvane_router": '''
resource "skelvane_router" "main_@V@" {
  name = "trt@V@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''',
        "skelvane_vpn_gateway": '''
resource "skelvane_vpn_gateway" "main_@V@" {
  name = "tvgw@V@"
}
''',
        "skelvane_vpn_connection": '''
resource "skelvane_vpn_gateway" "conn_@V@" {
  name = "tvgwc@V@"
}
resource "skelvane_customer_gateway" "conn_@V@" {
  ip_address = "198.51.100.8@N@"
}
resource "skelvane_vpn_connection" "main_@V@" {
  type                = "IPsec"
  vpn_gateway_id      = skelvane_vpn_gateway.conn_@V@.id
  customer_gateway_id = skelvane_customer_gateway.conn_@V@.id
}
''',
        "skelvane_remote_access_vpn_gateway": '''
resource "skelvane_private_lan" "ravgw_@V@" {
  cidr_block = "10.8@N@.0.0/24"
}
resource "skelvane_remote_access_vpn_gateway" "main_@V@" {
  cipher_suite       = ["ECDHE-RSA-AES256-GCM-SHA384"]
  pool_network_cidr  = "172.16.@N@.0/24"
  ssl_certificate_id = var.ssl_certificate_id
  network_interface {
    network_id = skelvane_private_lan.ravgw_@V@.network_id
    ip_address = "10.8@N@.0.5"
  }
}
''',
        "skelvane_web_proxy": '''
resource "skelvane_router" "proxy_@V@" {
  name = "trtp@V@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_web_proxy" "main_@V@" {
  router_id   = skelvane_router.proxy_@V@.id
  listen_port = "8080"
}
''',
    },
    "data": {
        "skelvane_db_instance": '''
resource "skelvane_db_instance" "main_@V@" {
  identifier     = "tdb@V@"
  instance_class = "db.large8"
  engine         = "MySQL"
}
''',
        "skelvane_db_parameter_group": '''
resource "skelvane_db_parameter_group" "main_@V@" {
  name   = "tdbpg@V@"
  family = "mysql8.0"
}
''',
        "skelvane_db_security_group": '''
resource "skelvane_db_security_group" "main_@V@" {
  group_name        = "tdbsg@V@"
  availability_zone = "east-11"
}
''',
        "skelvane_dns_zone": '''
resource "skelvane_dns_zone" "main_@V@" {
  name = "t@V@.example.org"
}
''',
        "skelvane_dns_record": '''
resource "skelvane_dns_zone" "record_@V@" {
  name = "r@V@.example.org"
}
resource "skelvane_dns_record" "main_@V@" {
  zone_id = skelvane_dns_zone.record_@V@.id
  name    = "www"
  type    = "A"
  record  = "192.0.2.1"
}
''',
        "skelvane_mevra_domain_identity": '''
resource "skelvane_mevra_domain_identity" "main_@V@" {
  domain = "t@V@.mail.example.org"
}
''',
        "skelvane_mevra_domain_dkim": '''
resource "skelvane_mevra_domain_identity" "dkim_@V@" {
  domain = "k@V@.mail.example.org"
}
resource "skelvane_mevra_domain_dkim" "main_@V@" {
  domain = skelvane_mevra_domain_identity.dkim_@V@.domain
}
''',
        "skelvane_mevra_email_identity": '''
resource "skelvane_mevra_email_identity" "main_@V@" {
  email = "ops@@V@.example.org"
}
''',
        "skelvane_nas_instance": '''
resource "skelvane_nas_instance" "main_@V@" {
  identifier        = "tnas@V@"
  allocated_storage = 100
  protocol          = "nfs"
}
''',
        "skelvane_nas_security_group": '''
resource "skelvane_nas_security_group" "main_@V@" {
  group_name        = "tnassg@V@"
  availability_zone = "east-11"
}
''',
        "skelvane_storage_bucket": '''
resource "skelvane_storage_bucket" "main_@V@" {
  bucket = "tbucket-@V@"
}
''',
    },
    "devops": {
        # The elastic load balancers wait longest (some five minutes with the delays on): they run
        # beside the DevOps folders, the quickest ones. The listener joins the balancer of
        # skelvane_elb, so that there are two of them.
        "skelvane_elb": '''
resource "skelvane_elb" "main_@V@" {
  elb_name          = "telb@V@"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''',
        "skelvane_elb_listener": '''
resource "skelvane_elb_listener" "main_@V@" {
  elb_id        = skelvane_elb.main_@V@.id
  protocol      = "TCP"
  lb_port       = 8080
  instance_port = 8080
}
''',
        "skelvane_devops_firewall_group": '''
resource "skelvane_devops_firewall_group" "main_@V@" {
  name = "tdfw@V@"
}
''',
        "skelvane_devops_parameter_group": '''
resource "skelvane_devops_parameter_group" "main_@V@" {
  name = "tdpg@V@"
}
''',
        "skelvane_devops_instance": '''
resource "skelvane_devops_firewall_group" "inst_@V@" {
  name = "tdifw@V@"
}
resource "skelvane_devops_parameter_group" "inst_@V@" {
  name = "tdipg@V@"
}
resource "skelvane_devops_instance" "main_@V@" {
  instance_id           = "tgl@V@"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.inst_@V@.name
  parameter_group_name  = skelvane_devops_parameter_group.inst_@V@.name
  disk_size             = 100
  initial_root_password = "Sweep-Passw0rd-1"
}
''',
        "skelvane_devops_backup_rule": '''
resource "skelvane_devops_firewall_group" "backup_@V@" {
  name = "tdbfw@V@"
}
resource "skelvane_devops_parameter_group" "backup_@V@" {
  name = "tdbpg@V@"
}
resource "skelvane_devops_instance" "backup_@V@" {
  instance_id           = "tglb@V@"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.backup_@V@.name
  parameter_group_name  = skelvane_devops_parameter_group.backup_@V@.name
  disk_size             = 100
  initial_root_password = "Sweep-Passw0rd-1"
}
resource "skelvane_devops_backup_rule" "main_@V@" {
  name        = "tbr@V@"
  instance_id = skelvane_devops_instance.backup_@V@.instance_id
}
''',
        "skelvane_devops_runner": '''
resource "skelvane_devops_runner" "main_@V@" {
  name          = "trun@V@"
  instance_type = "c-small"
}
''',
        "skelvane_devops_runner_parameter_group": '''
resource "skelvane_devops_runner_parameter_group" "main_@V@" {
  name = "trpg@V@"
}
''',
        "skelvane_devops_runner_registration": '''
resource "skelvane_devops_runner" "reg_@V@" {
  name          = "tregrun@V@"
  instance_type = "c-small"
}
resource "skelvane_devops_runner_parameter_group" "reg_@V@" {
  name = "tregpg@V@"
}
resource "skelvane_devops_runner_registration" "main_@V@" {
  runner_name          = skelvane_devops_runner.reg_@V@.name
  gitlab_url           = "https://gitlab.example.com"
  parameter_group_name = skelvane_devops_runner_parameter_group.reg_@V@.name
  token                = "glrt-sweep0123456789abcdef"
}
''',
    },
}

VARIANTS = (("bare", "1"), ("empty", "2"))

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "resources")


def doc_bullets(type_):
    """name -> text of the top-level argument bullets of the type's docs page."""
    with open(os.path.join(DOCS, type_[len("skelvane_"):] + ".md")) as f:
        text = f.read()
    text = text[text.index("## Argument Reference"):]
    text = text[:text.find("## Attribute")] if "## Attribute" in text else text
    out, name = {}, None
    for line in text.splitlines():
        m = re.match(r"^\* `(\w+)` - (.*)$", line)
        if m:
            name = m.group(1)
            out[name] = m.group(2)
        elif name and line.startswith("  ") and not line.lstrip().startswith("*"):
            out[name] += " " + line.strip()
        else:
            name = None
    return out


_UNITS = r"(?:characters|letters|digits|lower-case|bytes)"


def documented_limits(text, kind):
    """(first refused value as HCL, what its message must name) of each limit the text of a
    bullet states, for an argument of `kind` ("string" or "number")."""
    text = " ".join(text.split())
    out = []
    if kind == "string":
        for low, high in re.findall(r"\b(\d+) to (\d+) (?:[\w-]+ )?%s" % _UNITS, text):
            out.append(('"%s"' % ("a" * (int(high) + 1)), high))
            if int(low) > 1:
                out.append(('"%s"' % ("a" * (int(low) - 1)), low))
        for high in re.findall(r"\b(?:[Aa]t most|up to) (\d+) %s" % _UNITS, text):
            out.append(('"%s"' % ("a" * (int(high) + 1)), high))
        listed = re.match(r"^\([^)]*\) (?:The \w+(?: \w+)?: )?[Oo]ne of ((?:`[^`]+`,? (?:or )?)+)",
                          text)
        if listed:
            values = re.findall(r"`([^`]+)`", listed.group(1))
            out.append(('"%s-x"' % values[0], values[0]))
    elif kind == "number":
        for low, high in re.findall(r"\b(\d+) to (\d+)\b(?! %s)" % _UNITS, text):
            out.append((str(int(high) + 1), high))
            out.append((str(int(low) - 1), low))
        for low in re.findall(r"\bat least (\d+)\b", text):
            out.append((str(int(low) - 1), low))
    return out


def limit_cases(area, schemas):
    """[(type, attribute, value, named, configuration)] of the area's documented limits."""
    cases = []
    for type_, snippet in sorted(TYPES[area].items()):
        attrs = schemas[type_]["block"].get("attributes", {})
        for name, text in sorted(doc_bullets(type_).items()):
            kind = (attrs.get(name) or {}).get("type")
            if kind not in ("string", "number") or not (
                    attrs[name].get("optional") or attrs[name].get("required")):
                continue
            for value, named in documented_limits(text, kind):
                variant = "lim%d" % len(cases)
                config = render(snippet, variant, "3")
                head = 'resource "%s" "main_%s" {' % (type_, variant)
                line = re.compile(r"(?m)^(%s\n(?:(?!\}\n).*\n)*?)  %s\s*=.*\n"
                                  % (re.escape(head), name))
                if line.search(config):
                    config = line.sub(lambda m: m.group(1), config, count=1)
                config = config.replace(head + "}", head + "\n}").replace(
                    head + "\n", head + "\n  %s = %s\n" % (name, value), 1)
                # The type's own resource of another type it builds on (a listener's balancer).
                for other in sorted(set(re.findall(r"\b(skelvane_\w+)\.main_%s\b" % variant,
                                                   config))):
                    if 'resource "%s" "main_%s"' % (other, variant) not in config:
                        config += render(TYPES[area][other], variant, "3")
                cases.append((type_, name, value, named, variant, config))
    return cases

# (type, variant) pairs that fail today for a pending fault, with the reason.
PENDING = {}


class Passing:
    """A type whose calls meet its objects in passing states (passing_sweep.py): the fake's
    kind of its object, and a configuration of one object "main_@V@" (with what it stands on)
    in which `@CHANGE@` is the line an update changes: `change[0]` first, then `change[1]`
    (None for a type that changes nothing in place: its objects meet the states in deletes)."""

    def __init__(self, kind, snippet, change):
        self.kind = kind
        self.snippet = snippet
        self.change = change


# Every type whose calls wait out a passing state of its object. The states come from the
# fake's own list for the kind (GET /_fake/passing), never from the type: each one is met by an
# update and by a delete.
PASSING = {
    "skelvane_instance": Passing("instances", '''
resource "skelvane_instance" "main_@V@" {
  image_id = "1001"
  @CHANGE@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''', ("", 'description = "held"')),
    "skelvane_volume": Passing("volumes", '''
resource "skelvane_instance" "vol_@V@" {
  instance_id = "tpv@V@"
  image_id    = "1001"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_volume" "main_@V@" {
  size        = 100
  instance_id = skelvane_instance.vol_@V@.instance_id
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_elb": Passing("elastic_load_balancers", '''
resource "skelvane_elb" "main_@V@" {
  elb_name          = "tpelb@V@"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  @CHANGE@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''', ("", 'description = "held"')),
    "skelvane_router": Passing("routers", '''
resource "skelvane_router" "main_@V@" {
  name = "tprt@V@"
  @CHANGE@
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''', ("", 'description = "held"')),
    "skelvane_private_lan": Passing("private_lans", '''
resource "skelvane_private_lan" "main_@V@" {
  cidr_block = "192.168.90.0/24"
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_remote_access_vpn_gateway": Passing("remote_access_vpn_gateways", '''
resource "skelvane_ssl_certificate" "ravgw_@V@" {
  certificate = "-----BEGIN CERTIFICATE-----\\nheld\\n-----END CERTIFICATE-----\\n"
  key         = "-----BEGIN PRIVATE KEY-----\\nheld\\n-----END PRIVATE KEY-----\\n"
}
resource "skelvane_private_lan" "ravgw_@V@" {
  cidr_block = "10.86.0.0/24"
}
resource "skelvane_remote_access_vpn_gateway" "main_@V@" {
  cipher_suite       = ["ECDHE-RSA-AES256-GCM-SHA384"]
  pool_network_cidr  = "172.16.86.0/24"
  ssl_certificate_id = skelvane_ssl_certificate.ravgw_@V@.id
  @CHANGE@
  network_interface {
    network_id = skelvane_private_lan.ravgw_@V@.network_id
    ip_address = "10.86.0.5"
  }
}
''', ("", 'description = "held"')),
    "skelvane_vpn_gateway": Passing("vpn_gateways", '''
resource "skelvane_vpn_gateway" "main_@V@" {
  name = "tpvgw@V@"
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_db_instance": Passing("db_instances", '''
resource "skelvane_db_instance" "main_@V@" {
  identifier     = "tpdb@V@"
  engine         = "MySQL"
  @CHANGE@
}
''', ('instance_class = "db.large8"', 'instance_class = "db.small"')),
    "skelvane_nas_instance": Passing("nas_instances", '''
resource "skelvane_nas_instance" "main_@V@" {
  identifier        = "tpnas@V@"
  allocated_storage = 100
  protocol          = "nfs"
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_devops_instance": Passing("devops_instances", '''
resource "skelvane_devops_firewall_group" "main_@V@" {
  name = "tpdfw@V@"
}
resource "skelvane_devops_parameter_group" "main_@V@" {
  name = "tpdpg@V@"
}
resource "skelvane_devops_instance" "main_@V@" {
  instance_id           = "tpgl@V@"
  instance_type         = "c-large"
  firewall_group_name   = skelvane_devops_firewall_group.main_@V@.name
  parameter_group_name  = skelvane_devops_parameter_group.main_@V@.name
  disk_size             = 100
  initial_root_password = "Passing-Passw0rd-1"
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_devops_runner": Passing("devops_runners", '''
resource "skelvane_devops_runner" "main_@V@" {
  name          = "tprun@V@"
  instance_type = "c-small"
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_devops_firewall_group": Passing("devops_firewall_groups", '''
resource "skelvane_devops_firewall_group" "main_@V@" {
  name = "tpfwg@V@"
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_security_group": Passing("security_groups", '''
resource "skelvane_security_group" "main_@V@" {
  group_name        = "tpsg@V@"
  availability_zone = "east-11"
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_multi_ip_address_group": Passing("multi_ip_address_groups", '''
resource "skelvane_multi_ip_address_group" "main_@V@" {
  name              = "tpmip@V@"
  availability_zone = "east-11"
  ip_address_count  = 1
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_customer_gateway": Passing("customer_gateways", '''
resource "skelvane_customer_gateway" "main_@V@" {
  ip_address = "198.51.100.9@N@"
  @CHANGE@
}
''', ("", 'description = "held"')),
    "skelvane_vpn_connection": Passing("vpn_connections", '''
resource "skelvane_vpn_gateway" "conn_@V@" {
  name = "tpvgwc@V@"
}
resource "skelvane_customer_gateway" "conn_@V@" {
  ip_address = "198.51.100.10@N@"
}
resource "skelvane_vpn_connection" "main_@V@" {
  type                = "IPsec"
  vpn_gateway_id      = skelvane_vpn_gateway.conn_@V@.id
  customer_gateway_id = skelvane_customer_gateway.conn_@V@.id
}
''', None),
}


def group(type_, label, name):
    """A group of `type_` (a security group of one service or another) named `name` in the zone
    the rows use, as the resource `label`, for a row of GONE."""
    return '''
resource "%s" "%s_@V@" {
  group_name        = "%s@V@"
  availability_zone = "east-11"
}''' % (type_, label, name)


class Gone:
    """A type whose delete finds its way past a neighbour (the routers behind a server's LANs, a
    proxy's router, a listener's balancer, a rule's group): a configuration of its object
    "main_@V@" and what it stands on, and the neighbours deleted behind Terraform's back once it
    is applied, each (its address, the fake's kind, the state attribute holding its ID there). The
    area's destroy that follows must still delete the type's object."""

    def __init__(self, snippet, neighbours):
        self.snippet = snippet
        self.neighbours = neighbours


# The variant of the rows of GONE, each in its type's area beside the bare and empty ones.
GONE_VARIANT = ("gone", "4")

GONE = {
    # One LAN of two is gone: the cloud refuses a describe that names it among others; the router
    # of the one that stays is still waited for.
    "skelvane_instance": Gone('''
resource "skelvane_private_lan" "srvgone_@V@" {
  cidr_block = "10.9@N@.0.0/24"
}
resource "skelvane_private_lan" "srvstays_@V@" {
  cidr_block = "10.9@N@.1.0/24"
}
resource "skelvane_router" "srvstays_@V@" {
  name = "trtstay@V@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.srvstays_@V@.network_id
  }
}
''' + group("skelvane_security_group", "srvgone", "tsgsrv") + '''
resource "skelvane_key_pair" "srvgone_@V@" {
  key_name   = "tkeysrv@V@"
  public_key = base64encode("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICqXUWw1S2iEjNvY9UoiagpVsh7ROOIHrWxcu5wAqlrq t@example")
}
resource "skelvane_instance" "main_@V@" {
  image_id       = "1001"
  security_group = skelvane_security_group.srvgone_@V@.group_name
  key_name       = skelvane_key_pair.srvgone_@V@.key_name
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.srvgone_@V@.network_id
  }
  network_interface {
    network_id = skelvane_private_lan.srvstays_@V@.network_id
  }
}
''', [("skelvane_private_lan.srvgone_@V@", "private_lans", "network_id"),
     ("skelvane_security_group.srvgone_@V@", "security_groups", "group_name"),
     ("skelvane_key_pair.srvgone_@V@", "key_pairs", "key_name")]),
    "skelvane_router": Gone(group("skelvane_security_group", "rtrgone", "tsgrtr") + '''
resource "skelvane_router" "main_@V@" {
  name           = "trtg@V@"
  security_group = skelvane_security_group.rtrgone_@V@.group_name
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''', [("skelvane_security_group.rtrgone_@V@", "security_groups", "group_name")]),
    "skelvane_vpn_gateway": Gone(group("skelvane_security_group", "vgwgone", "tsgvgw") + '''
resource "skelvane_vpn_gateway" "main_@V@" {
  name           = "tvgwg@V@"
  security_group = skelvane_security_group.vgwgone_@V@.group_name
}
''', [("skelvane_security_group.vgwgone_@V@", "security_groups", "group_name")]),
    # The certificate is the area's own (no file of one is at hand here): every gateway of the
    # area loses it before the destroy.
    "skelvane_remote_access_vpn_gateway": Gone(
        TYPES["network"]["skelvane_remote_access_vpn_gateway"],
        [("skelvane_remote_access_vpn_gateway.main_@V@", "ssl_certificates",
          "ssl_certificate_id")]),
    "skelvane_db_instance": Gone(group("skelvane_db_security_group", "dbgone", "tdbsgg") + '''
resource "skelvane_db_parameter_group" "dbgone_@V@" {
  name   = "tdbpgg@V@"
  family = "mysql8.0"
}
resource "skelvane_db_instance" "main_@V@" {
  identifier             = "tdbg@V@"
  instance_class         = "db.large8"
  engine                 = "MySQL"
  db_security_group_name = skelvane_db_security_group.dbgone_@V@.group_name
  parameter_group_name   = skelvane_db_parameter_group.dbgone_@V@.name
}
''', [("skelvane_db_security_group.dbgone_@V@", "db_security_groups", "group_name"),
     ("skelvane_db_parameter_group.dbgone_@V@", "db_parameter_groups", "name")]),
    "skelvane_nas_instance": Gone(group("skelvane_nas_security_group", "nasgone", "tnassgg") + '''
resource "skelvane_nas_instance" "main_@V@" {
  identifier              = "tnasg@V@"
  allocated_storage       = 100
  protocol                = "nfs"
  nas_security_group_name = skelvane_nas_security_group.nasgone_@V@.group_name
}
''', [("skelvane_nas_security_group.nasgone_@V@", "nas_security_groups", "group_name")]),
    "skelvane_devops_instance": Gone(
        TYPES["devops"]["skelvane_devops_instance"],
        [("skelvane_devops_firewall_group.inst_@V@", "devops_firewall_groups", "name"),
         ("skelvane_devops_parameter_group.inst_@V@", "devops_parameter_groups", "name")]),
    "skelvane_devops_runner_registration": Gone(
        TYPES["devops"]["skelvane_devops_runner_registration"],
        [("skelvane_devops_runner_parameter_group.reg_@V@", "devops_runner_parameter_groups",
          "name")]),
    "skelvane_network_interface": Gone('''
resource "skelvane_private_lan" "nicgone_@V@" {
  cidr_block = "10.9@N@.2.0/24"
}
resource "skelvane_network_interface" "main_@V@" {
  network_id = skelvane_private_lan.nicgone_@V@.network_id
}
''', [("skelvane_private_lan.nicgone_@V@", "private_lans", "network_id")]),
    "skelvane_security_group_rule": Gone('''
resource "skelvane_security_group" "rulegone_@V@" {
  group_name        = "tsgrg@V@"
  availability_zone = "east-11"
}
resource "skelvane_security_group_rule" "main_@V@" {
  security_group_names = [skelvane_security_group.rulegone_@V@.group_name]
  from_port            = 443
  to_port              = 443
  cidr_ip              = "0.0.0.0/0"
}
''', [("skelvane_security_group.rulegone_@V@", "security_groups", "group_name")]),
    "skelvane_load_balancer_listener": Gone('''
resource "skelvane_load_balancer" "listenergone_@V@" {
  load_balancer_name = "tlbg@V@"
  load_balancer_port = 80
  instance_port      = 80
}
resource "skelvane_load_balancer_listener" "main_@V@" {
  load_balancer_name = skelvane_load_balancer.listenergone_@V@.load_balancer_name
  load_balancer_port = 8080
  instance_port      = 8080
}
''', [("skelvane_load_balancer.listenergone_@V@", "load_balancers", "load_balancer_name")]),
    "skelvane_web_proxy": Gone('''
resource "skelvane_router" "proxygone_@V@" {
  name = "trtpg@V@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_web_proxy" "main_@V@" {
  router_id   = skelvane_router.proxygone_@V@.id
  listen_port = "8080"
}
''', [("skelvane_router.proxygone_@V@", "routers", "id")]),
    "skelvane_elb_listener": Gone('''
resource "skelvane_elb" "listenergone_@V@" {
  elb_name          = "telbg@V@"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_elb_listener" "main_@V@" {
  elb_id        = skelvane_elb.listenergone_@V@.id
  protocol      = "TCP"
  lb_port       = 8080
  instance_port = 8080
}
''', [("skelvane_elb.listenergone_@V@", "elastic_load_balancers", "id")]),
}


def gone_rows(area):
    """The rows of GONE whose types are the area's."""
    return {t: g for t, g in sorted(GONE.items()) if t in TYPES[area]}


class Shared:
    """Several resources of a type that change one neighbour, made in one apply with the fake's
    delays (the neighbour busy for a while after each change, as a cloud's is): a configuration
    of them and what they stand on, and the neighbours they change, each (its address, the state
    attribute that requests name it by). The apply must succeed without meeting a neighbour busy
    with the provider's own previous change (no request naming one is refused with a code of the
    cloud's "Client.Inoperable." family but its "...InUse" ones), and the next plan is empty."""

    def __init__(self, snippet, neighbours):
        self.snippet = snippet
        self.neighbours = neighbours


# The variant of the rows of SHARED, each in its type's area beside the bare and empty ones.
SHARED_VARIANT = ("shared", "5")

SHARED = {
    # Two balancers, with two and with three further listeners, one of them HTTPS with a
    # certificate the same apply uploads.
    "skelvane_elb_listener": Shared('''
resource "skelvane_ssl_certificate" "listeners_@V@" {
  certificate = file("certs/server.crt")
  key         = file("certs/server.key")
}
resource "skelvane_elb" "two_@V@" {
  elb_name          = "telb2@V@"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_elb_listener" "two_a_@V@" {
  elb_id        = skelvane_elb.two_@V@.id
  protocol      = "TCP"
  lb_port       = 8080
  instance_port = 8080
}
resource "skelvane_elb_listener" "two_b_@V@" {
  elb_id        = skelvane_elb.two_@V@.id
  protocol      = "TCP"
  lb_port       = 8081
  instance_port = 8081
}
resource "skelvane_elb" "three_@V@" {
  elb_name          = "telb3@V@"
  availability_zone = "east-11"
  protocol          = "HTTP"
  lb_port           = 80
  instance_port     = 80
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_elb_listener" "three_a_@V@" {
  elb_id        = skelvane_elb.three_@V@.id
  protocol      = "TCP"
  lb_port       = 8080
  instance_port = 8080
}
resource "skelvane_elb_listener" "three_b_@V@" {
  elb_id        = skelvane_elb.three_@V@.id
  protocol      = "UDP"
  lb_port       = 5000
  instance_port = 5000
}
resource "skelvane_elb_listener" "three_c_@V@" {
  elb_id             = skelvane_elb.three_@V@.id
  protocol           = "HTTPS"
  lb_port            = 443
  instance_port      = 80
  ssl_certificate_id = skelvane_ssl_certificate.listeners_@V@.id
}
''', [("skelvane_elb.two_@V@", "id"), ("skelvane_elb.three_@V@", "id")]),
    # Rules on two groups, two of them on both (their tasks take the groups in other orders), and
    # two servers in one of them.
    "skelvane_security_group_rule": Shared(group("skelvane_security_group", "rules", "tsgs") +
                                           group("skelvane_security_group", "rules2", "tsgt") + '''
resource "skelvane_security_group_rule" "a_@V@" {
  security_group_names = [skelvane_security_group.rules_@V@.group_name]
  from_port            = 22
  to_port              = 22
  cidr_ip              = "192.0.2.0/24"
}
resource "skelvane_security_group_rule" "b_@V@" {
  security_group_names = [skelvane_security_group.rules_@V@.group_name,
                          skelvane_security_group.rules2_@V@.group_name]
  from_port            = 80
  to_port              = 80
  cidr_ip              = "0.0.0.0/0"
}
resource "skelvane_security_group_rule" "c_@V@" {
  security_group_names = [skelvane_security_group.rules2_@V@.group_name,
                          skelvane_security_group.rules_@V@.group_name]
  from_port            = 443
  to_port              = 443
  cidr_ip              = "0.0.0.0/0"
}
resource "skelvane_instance" "rules_a_@V@" {
  image_id       = "1001"
  security_group = skelvane_security_group.rules_@V@.group_name
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
resource "skelvane_instance" "rules_b_@V@" {
  image_id       = "1001"
  security_group = skelvane_security_group.rules_@V@.group_name
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
}
''', [("skelvane_security_group.rules_@V@", "group_name"),
     ("skelvane_security_group.rules2_@V@", "group_name")]),
    # Two servers in one multi-IP address group.
    "skelvane_instance": Shared('''
resource "skelvane_multi_ip_address_group" "servers_@V@" {
  name              = "tmip@V@"
  availability_zone = "east-11"
  ip_address_count  = 2
}
resource "skelvane_instance" "a_@V@" {
  image_id          = "1001"
  availability_zone = "east-11"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id                = "net-MULTI_IP_ADDRESS"
    multi_ip_address_group_id = skelvane_multi_ip_address_group.servers_@V@.id
  }
}
resource "skelvane_instance" "b_@V@" {
  image_id          = "1001"
  availability_zone = "east-11"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id                = "net-MULTI_IP_ADDRESS"
    multi_ip_address_group_id = skelvane_multi_ip_address_group.servers_@V@.id
  }
}
''', [("skelvane_multi_ip_address_group.servers_@V@", "id")]),
    # Two interfaces on a LAN behind a router.
    "skelvane_network_interface": Shared('''
resource "skelvane_private_lan" "nics_@V@" {
  cidr_block = "10.50.0.0/24"
}
resource "skelvane_router" "nics_@V@" {
  name = "trtn@V@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.nics_@V@.network_id
    ip_address = "10.50.0.1"
  }
}
resource "skelvane_network_interface" "a_@V@" {
  network_id = skelvane_private_lan.nics_@V@.network_id
  depends_on = [skelvane_router.nics_@V@]
}
resource "skelvane_network_interface" "b_@V@" {
  network_id = skelvane_private_lan.nics_@V@.network_id
  depends_on = [skelvane_router.nics_@V@]
}
''', [("skelvane_private_lan.nics_@V@", "network_id"), ("skelvane_router.nics_@V@", "id")]),
    "skelvane_load_balancer_listener": Shared('''
resource "skelvane_load_balancer" "listeners_@V@" {
  load_balancer_name = "tlbs@V@"
  load_balancer_port = 80
  instance_port      = 80
}
resource "skelvane_load_balancer_listener" "a_@V@" {
  load_balancer_name = skelvane_load_balancer.listeners_@V@.load_balancer_name
  load_balancer_port = 8080
  instance_port      = 8080
}
resource "skelvane_load_balancer_listener" "b_@V@" {
  load_balancer_name = skelvane_load_balancer.listeners_@V@.load_balancer_name
  load_balancer_port = 8081
  instance_port      = 8081
}
''', [("skelvane_load_balancer.listeners_@V@", "load_balancer_name")]),
    # A router's proxy, and what its LAN's changes wait for: the router and the LAN.
    "skelvane_web_proxy": Shared('''
resource "skelvane_private_lan" "proxy_@V@" {
  cidr_block = "10.50.1.0/24"
}
resource "skelvane_router" "proxy_@V@" {
  name = "trtp@V@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.proxy_@V@.network_id
    ip_address = "10.50.1.1"
  }
}
resource "skelvane_web_proxy" "shared_@V@" {
  router_id                   = skelvane_router.proxy_@V@.id
  listen_interface_network_id = skelvane_private_lan.proxy_@V@.network_id
  listen_port                 = "8080"
}
resource "skelvane_network_interface" "proxy_@V@" {
  network_id = skelvane_private_lan.proxy_@V@.network_id
  depends_on = [skelvane_router.proxy_@V@]
}
''', [("skelvane_router.proxy_@V@", "id")]),
    # What a LAN's attachments change: two routers and a VPN gateway on one LAN.
    "skelvane_router": Shared('''
resource "skelvane_private_lan" "routers_@V@" {
  cidr_block = "10.50.2.0/24"
}
resource "skelvane_router" "a_@V@" {
  name = "trta@V@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.routers_@V@.network_id
    ip_address = "10.50.2.1"
  }
}
resource "skelvane_router" "b_@V@" {
  name = "trtb@V@"
  network_interface {
    network_id = "net-COMMON_GLOBAL"
  }
  network_interface {
    network_id = skelvane_private_lan.routers_@V@.network_id
    ip_address = "10.50.2.2"
  }
}
resource "skelvane_vpn_gateway" "routers_@V@" {
  name       = "tvgwr@V@"
  network_id = skelvane_private_lan.routers_@V@.network_id
  ip_address = "10.50.2.3"
}
''', [("skelvane_private_lan.routers_@V@", "network_id")]),
    "skelvane_vpn_connection": Shared('''
resource "skelvane_vpn_gateway" "conns_@V@" {
  name = "tvgws@V@"
}
resource "skelvane_customer_gateway" "conns_a_@V@" {
  ip_address = "198.51.100.151"
}
resource "skelvane_customer_gateway" "conns_b_@V@" {
  ip_address = "198.51.100.152"
}
resource "skelvane_vpn_connection" "a_@V@" {
  type                = "IPsec"
  vpn_gateway_id      = skelvane_vpn_gateway.conns_@V@.id
  customer_gateway_id = skelvane_customer_gateway.conns_a_@V@.id
}
resource "skelvane_vpn_connection" "b_@V@" {
  type                = "IPsec"
  vpn_gateway_id      = skelvane_vpn_gateway.conns_@V@.id
  customer_gateway_id = skelvane_customer_gateway.conns_b_@V@.id
}
''', [("skelvane_vpn_gateway.conns_@V@", "id")]),
    "skelvane_dns_record": Shared('''
resource "skelvane_dns_zone" "records_@V@" {
  name = "s@V@.example.org"
}
resource "skelvane_dns_record" "a_@V@" {
  zone_id = skelvane_dns_zone.records_@V@.id
  name    = "www"
  type    = "A"
  record  = "192.0.2.1"
}
resource "skelvane_dns_record" "b_@V@" {
  zone_id = skelvane_dns_zone.records_@V@.id
  name    = "mail"
  type    = "A"
  record  = "192.0.2.2"
}
''', [("skelvane_dns_zone.records_@V@", "id")]),
    "skelvane_devops_runner_registration": Shared('''
resource "skelvane_devops_runner" "regs_@V@" {
  name          = "tregs@V@"
  instance_type = "c-small"
}
resource "skelvane_devops_runner_parameter_group" "regs_@V@" {
  name = "tregspg@V@"
}
resource "skelvane_devops_runner_registration" "a_@V@" {
  runner_name          = skelvane_devops_runner.regs_@V@.name
  gitlab_url           = "https://gitlab.example.com"
  parameter_group_name = skelvane_devops_runner_parameter_group.regs_@V@.name
  token                = "glrt-sweep0123456789abcdea"
}
resource "skelvane_devops_runner_registration" "b_@V@" {
  runner_name          = skelvane_devops_runner.regs_@V@.name
  gitlab_url           = "https://gitlab2.example.com"
  parameter_group_name = skelvane_devops_runner_parameter_group.regs_@V@.name
  token                = "glrt-sweep0123456789abcdeb"
}
''', [("skelvane_devops_runner.regs_@V@", "name")]),
}


def shared_rows(area):
    """The rows of SHARED whose types are the area's."""
    return {t: r for t, r in sorted(SHARED.items()) if t in TYPES[area]}


# The cloud's codes for a change refused while an object is busy: its "Client.Inoperable."
# family, but for the "...InUse" ones (an object something else still uses).
BUSY = re.compile(r"^Client\.Inoperable\.(?!.*InUse$)")


def area_prerequisites(area, fake, scratch, certificates):
    """(files, variables) that an area's configuration needs from outside."""
    if area in ("computing", "devops"):
        return certificates(scratch), {}
    if area == "network":
        cert = fake.control("POST", "/_fake/objects/ssl_certificates",
                            {"fqdn": "types.sweep.example.jp"})
        return {}, {"ssl_certificate_id": cert["fqdn_id"]}
    return {}, {}


def schema(ws):
    r = ws.run("providers", "schema", "-json")
    if r.returncode != 0:
        raise RuntimeError(str(r))
    doc = json.loads(r.stdout)
    return next(iter(doc["provider_schemas"].values()))["resource_schemas"]


def optional_texts(block):
    """The optional text attributes a configuration may set (not `id`)."""
    return sorted(k for k, v in block.get("attributes", {}).items()
                  if v.get("optional") and v.get("type") == "string" and k != "id")


def render(snippet, variant, number):
    return snippet.replace("@V@", variant).replace("@N@", number)


def with_empty_texts(text, type_, names):
    """`text` with `name = ""` for each of `names` in the type's own resource."""
    head = 'resource "%s" "main_empty" {' % type_
    if head + "}" in text:
        text = text.replace(head + "}", head + "\n}")
    lines = "".join('  %s = ""\n' % n for n in names)
    return text.replace(head + "\n", head + "\n" + lines, 1)


def configuration(area, schemas, dropped):
    """The area's configuration: every type bare and with empty texts; `dropped` holds, by type,
    the attributes left out of the empty variant."""
    parts = [render(g.snippet, *GONE_VARIANT) for g in gone_rows(area).values()]
    parts += [render(r.snippet, *SHARED_VARIANT) for r in shared_rows(area).values()]
    for type_, snippet in sorted(TYPES[area].items()):
        for variant, number in VARIANTS:
            text = render(snippet, variant, number)
            if variant == "empty":
                already = set(re.findall(r"^\s*(\w+)\s*=", text, re.M))
                names = [n for n in optional_texts(schemas[type_]["block"])
                         if n not in already and n not in dropped.get(type_, set())]
                text = with_empty_texts(text, type_, names)
            parts.append(text)
    return "\n".join(parts)


def owners(area):
    """Every resource address of the area's configuration -> (type, variant) it serves."""
    out = {}
    rows = [(t, snippet, v) for t, snippet in TYPES[area].items() for v in VARIANTS]
    rows += [(t, g.snippet, GONE_VARIANT) for t, g in gone_rows(area).items()]
    rows += [(t, r.snippet, SHARED_VARIANT) for t, r in shared_rows(area).items()]
    for type_, snippet, (variant, number) in rows:
        for t, n in re.findall(r'^resource "(\w+)" "(\w+)"', render(snippet, variant, number),
                               re.M):
            out["%s.%s" % (t, n)] = (type_, variant)
    return out


def enclosing_resource(lines, index):
    """The address of the resource block around line `index` (0-based), or None."""
    for i in range(min(index, len(lines) - 1), -1, -1):
        m = re.match(r'^resource "(\w+)" "(\w+)"', lines[i])
        if m:
            return "%s.%s" % m.groups()
    return None


def messages(output):
    """The JSON messages of a -json run."""
    out = []
    for line in output.splitlines():
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        if isinstance(msg, dict):
            out.append(msg)
    return out


def _diagnostics(output):
    """The error diagnostics of a `-json` run: (summary and detail, address or None, line)."""
    out = []
    for msg in messages(output):
        diag = msg.get("diagnostic")
        if not diag or diag.get("severity") != "error":
            continue
        rng = diag.get("range") or {}
        out.append(("%s: %s" % (diag.get("summary", ""), diag.get("detail", "")),
                    diag.get("address"), (rng.get("start") or {}).get("line")))
    return out


class TypeRun:
    """One area's bare and empty configurations in one workspace."""

    def __init__(self, area, fake, plugin_dir, files, variables):
        self.area = area
        self.fake = fake
        self.plugin_dir = plugin_dir
        self.files = files
        self.variables = variables
        self.failures = {}   # (type, variant) -> [(step, text)]
        self.dropped = {}    # type -> attributes validate refuses ""
        self.excluded = set()
        self.owner = owners(area)
        self.schema_types = set()
        self.limit_count = 0
        self.seconds = 0.0

    def fail(self, key, step, text):
        self.failures.setdefault(key, []).append((step, text))

    def text(self, schemas):
        parts = [harness.REQUIRED_PROVIDERS]
        if self.variables:
            parts += ['variable "%s" {\n  type = string\n}\n' % k for k in sorted(self.variables)]
        full = configuration(self.area, schemas, self.dropped)
        # Drop the excluded variants' resources (and their helpers).
        blocks = re.split(r"(?m)^(?=resource )", full)
        for block in blocks:
            m = re.match(r'resource "(\w+)" "(\w+)"', block)
            if m and self.owner.get("%s.%s" % m.groups()) in self.excluded:
                continue
            parts.append(block)
        return "\n".join(parts)

    def execute(self):
        start = time.monotonic()
        ws = harness.Workspace(self.plugin_dir, trace=False, env=self.fake.env(),
                               files=dict(self.files, **{"main.tf": harness.REQUIRED_PROVIDERS}))
        try:
            if self.variables:
                ws.write("sweep.auto.tfvars.json", json.dumps(self.variables))
            schemas = schema(ws)
            self.schema_types = set(schemas)
            self.limits(ws, schemas)
            self.validate(ws, schemas)
            self.walk(ws)
        finally:
            ws.cleanup()
            self.seconds = time.monotonic() - start
        return self

    def limits(self, ws, schemas):
        """One validate over every documented limit of the area's types: each first value
        outside a limit is refused, with a message that names the limit."""
        cases = limit_cases(self.area, schemas)
        self.limit_count = len(cases)
        if not cases:
            return
        parts = [harness.REQUIRED_PROVIDERS]
        parts += ['variable "%s" {\n  type = string\n}\n' % k for k in sorted(self.variables)]
        parts += [c[-1] for c in cases]
        text = "\n".join(parts)
        ws.write("main.tf", text)
        doc = json.loads(ws.run("validate", "-json").stdout or "{}")
        lines = text.splitlines()
        found = {}
        for d in doc.get("diagnostics", []):
            line = ((d.get("range") or {}).get("start") or {}).get("line")
            if d.get("severity") == "error" and line:
                address = enclosing_resource(lines, line - 1) or ""
                found.setdefault(address, []).append("%s: %s" % (d.get("summary"),
                                                                 d.get("detail")))
        for type_, name, value, named, variant, _ in cases:
            errors = found.get("%s.main_%s" % (type_, variant), [])
            if not errors:
                self.fail((type_, "limits:" + name), "limits", "%s = %s passes validate, "
                          "outside the docs page's limit (%s)" % (name, value[:80], named))
            elif not any(named in e for e in errors):
                self.fail((type_, "limits:" + name), "limits", "%s = %s is refused without "
                          "naming the docs page's limit (%s): %s" % (name, value[:80], named,
                                                                      errors))

    def validate(self, ws, schemas):
        for _ in range(8):
            text = self.text(schemas)
            ws.write("main.tf", text)
            r = ws.run("validate", "-json")
            doc = json.loads(r.stdout or "{}")
            errors = [d for d in doc.get("diagnostics", []) if d.get("severity") == "error"]
            if not errors:
                return
            lines = text.splitlines()
            for d in errors:
                line = ((d.get("range") or {}).get("start") or {}).get("line")
                address = enclosing_resource(lines, line - 1) if line else None
                key = self.owner.get(address)
                m = re.match(r'^\s*(\w+) = ""$', lines[line - 1]) if line else None
                if key and key[1] == "empty" and m:
                    self.dropped.setdefault(key[0], set()).add(m.group(1))
                    continue
                # An error that no "" explains: the variant fails validate and is left out.
                what = "%s: %s" % (d.get("summary"), d.get("detail"))
                if key is None:
                    raise RuntimeError("validate failed outside the types' resources: " + what)
                self.fail(key, "validate", what)
                self.excluded.add(key)
        raise RuntimeError("validate does not settle")

    def attribute(self, step, output):
        """Files the error diagnostics of a run under their types; True when there were any."""
        any_error = False
        for text, address, _ in _diagnostics(output):
            any_error = True
            key = self.owner.get(re.sub(r"\[.*\]$", "", address or ""))
            if key is None:
                for k in sorted(set(self.owner.values())):
                    self.fail(k, step, "(no address) " + text)
                return True
            self.fail(key, step, text)
        return any_error

    def walk(self, ws):
        par = "-parallelism=10"
        r = ws.run("apply", "-auto-approve", "-json", par)
        if r.returncode != 0 and not self.attribute("apply", r.stdout):
            raise RuntimeError(str(r))
        self.busy_neighbours(ws)
        r = ws.run("plan", "-detailed-exitcode", par, "-out=again.tfplan")
        if r.returncode == 1:
            self.attribute("plan", ws.run("plan", "-json", par).stdout)
        elif r.returncode == 2:
            shown = json.loads(ws.run("show", "-json", "again.tfplan").stdout)
            for rc in shown.get("resource_changes", []):
                if rc["change"]["actions"] == ["no-op"]:
                    continue
                key = self.owner.get(re.sub(r"\[.*\]$", "", rc["address"]))
                if any(step == "apply" for step, _ in self.failures.get(key, [])):
                    continue  # the failed apply says it already
                self.fail(key, "plan", "%s plans %s: before %s, after %s" % (
                    rc["address"], "/".join(rc["change"]["actions"]),
                    json.dumps(rc["change"].get("before"), sort_keys=True),
                    json.dumps(rc["change"].get("after"), sort_keys=True)))
        self.take_neighbours(ws)
        r = ws.run("destroy", "-auto-approve", "-json", par)
        if r.returncode != 0 and not self.attribute("destroy", r.stdout):
            raise RuntimeError(str(r))

    def busy_neighbours(self, ws):
        """The requests of the area's apply that the cloud refused because a neighbour of a row
        of SHARED was busy: the provider sent a change of it before its last one was through."""
        attributes = {}
        for res in (ws.state() or {}).get("resources", []):
            for instance in res.get("instances", []):
                attributes["%s.%s" % (res["type"], res["name"])] = instance["attributes"]
        log = self.fake.control("GET", "/_fake/requests")["requests"]
        for type_, row in shared_rows(self.area).items():
            key = (type_, SHARED_VARIANT[0])
            if key in self.excluded:
                continue
            for address, attribute in row.neighbours:
                address = render(address, *SHARED_VARIANT)
                named = (attributes.get(address) or {}).get(attribute)
                if not named:
                    self.fail(key, "shared", "%s is not in the state" % address)
                    continue
                for entry in log:
                    if (BUSY.match(entry.get("code") or "")
                            and named in [v for _, v in entry.get("params") or []]):
                        self.fail(key, "shared", "%s %s met %s busy: %s" % (
                            entry["seq"], entry["action"], address, entry["code"]))

    def take_neighbours(self, ws):
        """The neighbours of the area's rows of GONE deleted behind Terraform's back."""
        attributes = {}
        for res in (ws.state() or {}).get("resources", []):
            for instance in res.get("instances", []):
                attributes["%s.%s" % (res["type"], res["name"])] = instance["attributes"]
        for type_, row in gone_rows(self.area).items():
            key = (type_, GONE_VARIANT[0])
            if key in self.excluded or self.failures.get(key):
                continue  # the apply says it already
            for address, kind, attribute in row.neighbours:
                address = render(address, *GONE_VARIANT)
                if address not in attributes:
                    self.fail(key, "gone", "%s is not in the state" % address)
                    continue
                self.fake.control("DELETE", "/_fake/objects/%s/%s" % (
                    kind, attributes[address][attribute]))
