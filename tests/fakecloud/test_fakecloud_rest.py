"""Self-tests of the fake cloud's REST core, through its DNS service (REST with XML
bodies and the Date-header signature), with Python's own HTTPS client.

The signature below is computed here from the wire rule (Base64 of the
HMAC-SHA256 of the Date header), apart from the server's check.
"""

import base64
import email.utils
import hashlib
import hmac
import os
import sys
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_fakecloud import ServerTest, VerifiedConnection, find, strip, text  # noqa: E402

DNS_HOST = "dns.api.localhost"
PREFIX = "/2012-12-12N2013-12-16"
NS = "https://dns.api.skelvane.cloud/doc/2012-12-12/"


def v3_headers(access="FAKEACCESSKEY", secret="FAKESECRETKEY", date=None):
    date = date or email.utils.formatdate(usegmt=True)
    mac = hmac.new(secret.encode(), date.encode(), hashlib.sha256).digest()
    return {"Date": date, "X-Ulmix-Authorization":
            "ULMIX3-HTTPS UlmixAccessKeyId=%s,Algorithm=HmacSHA256,Signature=%s"
            % (access, base64.b64encode(mac).decode())}


def change_batch(*changes):
    """changes: (action, name, type, values, extra elements as XML text)."""
    out = []
    for action, name, rtype, values, extra in changes:
        records = "".join("<ResourceRecords><ResourceRecord><Value>%s</Value></ResourceRecord>"
                          "</ResourceRecords>" % v for v in values)
        out.append("<Changes><Change><Action>%s</Action><ResourceRecordSet>%s<Name>%s</Name>"
                   "%s<Type>%s</Type></ResourceRecordSet></Change></Changes>"
                   % (action, records, name, extra, rtype))
    return ('<ChangeResourceRecordSetsRequest xmlns="%s"><ChangeBatch>%s</ChangeBatch>'
            "</ChangeResourceRecordSetsRequest>" % (NS, "".join(out)))


class DnsTest(ServerTest):
    def request(self, method, path, body=None, headers=None, host=None):
        conn = VerifiedConnection(DNS_HOST, self.fc.port, context=self.context, timeout=30)
        try:
            all_headers = {"Host": host or "%s:%d" % (DNS_HOST, self.fc.port)}
            all_headers.update(v3_headers() if headers is None else headers)
            if body is not None:
                all_headers["Content-Type"] = "application/xml"
            conn.request(method, path, body=None if body is None else body.encode(),
                         headers=all_headers)
            resp = conn.getresponse()
            return resp.status, resp.read().decode(), resp
        finally:
            conn.close()

    def ok(self, method, path, body=None, status=200):
        got, answer, resp = self.request(method, path, body)
        self.assertEqual(got, status, answer)
        self.assertTrue(resp.getheader("X-Amzn-RequestId"))
        return ET.fromstring(answer)

    def fails(self, method, path, code, status, body=None, headers=None):
        got, answer, _ = self.request(method, path, body, headers)
        root = ET.fromstring(answer)
        self.assertEqual(strip(root.tag), "ErrorResponse")
        self.assertEqual((got, text(root, "Error/Code")), (status, code), answer)
        self.assertTrue(text(root, "RequestId"))
        return text(root, "Error/Message")

    def create_zone(self, name, comment=None):
        config = "" if comment is None else \
            "<HostedZoneConfig><Comment>%s</Comment></HostedZoneConfig>" % escape(comment)
        return self.ok("POST", PREFIX + "/hostedzone",
                       '<CreateHostedZoneRequest xmlns="%s"><Name>%s</Name>%s'
                       "</CreateHostedZoneRequest>" % (NS, name, config), status=201)

    def change(self, zone, *changes):
        return self.ok("POST", "%s/hostedzone/%s/rrset" % (PREFIX, zone), change_batch(*changes))

    def listing(self, zone, **query):
        path = "%s/hostedzone/%s/rrset" % (PREFIX, zone)
        if query:
            path += "?" + urllib.parse.urlencode(query)
        return find(self.ok("GET", path), "ResourceRecordSets/ResourceRecordSet")


class RestCoreTest(DnsTest):
    def test_signature_is_checked_on_every_request(self):
        stale = email.utils.formatdate(time.time() - 3600, usegmt=True)
        cases = [
            ("unsigned", {}, "MissingAuthenticationToken"),
            ("wrong secret", v3_headers(secret="other"), "SignatureDoesNotMatch"),
            ("unknown key", v3_headers(access="NOBODY"), "InvalidClientTokenId"),
            ("expired", v3_headers(date=stale), "RequestExpired"),
            ("date not in the signed form",
             dict(v3_headers(), Date="2024-03-05T06:07:08Z"), "IncompleteSignature"),
        ]
        for name, headers, code in cases:
            for method, path in (("GET", PREFIX + "/hostedzone"),
                                 ("DELETE", PREFIX + "/hostedzone/example.com")):
                with self.subTest(name, method=method):
                    self.fails(method, path, code, 403, headers=headers)
        # A signed request goes through.
        self.ok("GET", PREFIX + "/hostedzone")

    def test_routing_and_bodies(self):
        self.fails("GET", PREFIX + "/nothing", "UnknownOperation", 404)
        self.fails("PUT", PREFIX + "/hostedzone", "MethodNotAllowed", 405)
        self.fails("POST", PREFIX + "/hostedzone", "MalformedXML", 400, body="<Create")
        self.fails("POST", PREFIX + "/hostedzone", "MalformedXML", 400,
                   body="<OtherRequest><Name>a.example</Name></OtherRequest>")
        # The query service at /api/ does not answer on the DNS host, nor DNS on its hosts.
        status, _, _ = self.request("POST", "/api/", "")
        self.assertEqual(status, 404)
        # Answers carry the service's namespace; the log keeps method, path and body.
        root = self.create_zone("logged.example")
        self.assertEqual(root.tag, "{%s}CreateHostedZoneResponse" % NS)
        log = self.fc.control("GET", "/_fake/requests")["requests"]
        self.assertEqual([(e["method"], e["action"], e["status"]) for e in log[-1:]],
                         [("POST", "CreateHostedZone", 201)])
        self.assertIn("<Name>logged.example</Name>", log[-1]["body"])

    def test_faults_reach_rest_actions(self):
        self.fc.control("POST", "/_fake/faults", {"action": "GetHostedZone", "kind": "error",
                                                  "status": 503, "code": "Throttling"})
        self.create_zone("faulty.example")
        self.fails("GET", PREFIX + "/hostedzone/faulty.example", "Throttling", 503)
        self.ok("GET", PREFIX + "/hostedzone/faulty.example")
        # "with" reads an XML body's elements, dotted below its root.
        self.fc.control("POST", "/_fake/faults", {
            "action": "CreateHostedZone", "kind": "error", "status": 503, "code": "Throttling",
            "with": {"HostedZoneConfig.Comment": "held"}})
        self.create_zone("passing.example", comment="other")
        self.fails("POST", PREFIX + "/hostedzone", "Throttling", 503,
                   body='<CreateHostedZoneRequest xmlns="%s"><Name>held.example</Name>'
                        "<HostedZoneConfig><Comment>held</Comment></HostedZoneConfig>"
                        "</CreateHostedZoneRequest>" % NS)


class HostedZoneTest(DnsTest):
    def test_zone_life(self):
        created = self.create_zone("Example.COM", comment="a & b")
        self.assertEqual(text(created, "HostedZone/Name"), "Example.COM")
        self.assertEqual(text(created, "HostedZone/Id"), "Example.COM")
        self.assertEqual(text(created, "ChangeInfo/Status"), "PENDING")
        self.assertEqual(len(find(created, "DelegationSet/NameServers/NameServer")), 2)
        # The name is the zone's ID, whatever its case or a final dot.
        for ident in ("Example.COM", "example.com", "example.com."):
            with self.subTest(ident=ident):
                got = self.ok("GET", PREFIX + "/hostedzone/" + ident)
                self.assertEqual(text(got, "HostedZone/Name"), "Example.COM")
                self.assertEqual(text(got, "HostedZone/Config/Comment"), "a & b")
        self.fails("POST", PREFIX + "/hostedzone", "HostedZoneAlreadyExists", 409,
                   body="<CreateHostedZoneRequest><Name>example.com</Name>"
                        "</CreateHostedZoneRequest>")
        self.ok("DELETE", PREFIX + "/hostedzone/example.com")
        self.fails("GET", PREFIX + "/hostedzone/example.com", "NoSuchHostedZone", 404)
        self.fails("DELETE", PREFIX + "/hostedzone/example.com", "NoSuchHostedZone", 404)

    def test_refused_zones(self):
        for name, body, code in [
            ("no name", "<CreateHostedZoneRequest/>", "InvalidInput"),
            ("bad name", "<CreateHostedZoneRequest><Name>a..b</Name></CreateHostedZoneRequest>",
             "InvalidDomainName"),
            ("long comment", "<CreateHostedZoneRequest><Name>c.example</Name><HostedZoneConfig>"
             "<Comment>%s</Comment></HostedZoneConfig></CreateHostedZoneRequest>" % ("x" * 257),
             "InvalidInput"),
        ]:
            with self.subTest(name):
                self.fails("POST", PREFIX + "/hostedzone", code, 400, body=body)

    def test_zones_listed_in_pages(self):
        for name in ("c.example", "a.example", "b.example"):
            self.create_zone(name)
        first = self.ok("GET", PREFIX + "/hostedzone?maxitems=2")
        self.assertEqual([text(z, "Name") for z in find(first, "HostedZones/HostedZone")],
                         ["a.example", "b.example"])
        self.assertEqual((text(first, "IsTruncated"), text(first, "NextMarker")),
                         ("true", "c.example"))
        rest = self.ok("GET", PREFIX + "/hostedzone?maxitems=2&marker=c.example")
        self.assertEqual([text(z, "Name") for z in find(rest, "HostedZones/HostedZone")],
                         ["c.example"])
        self.assertEqual((text(rest, "IsTruncated"), text(rest, "NextMarker")), ("false", None))
        self.fails("GET", PREFIX + "/hostedzone?maxitems=0", "InvalidInput", 400)

    def test_change_status(self):
        self.fc.control("POST", "/_fake/config", {"delays": {"dns_change": 600}})
        change_id = text(self.create_zone("slow.example"), "ChangeInfo/Id")
        self.assertEqual(text(self.ok("GET", PREFIX + "/change/" + change_id),
                              "ChangeInfo/Status"), "PENDING")
        self.fc.control("POST", "/_fake/settle")
        self.assertEqual(text(self.ok("GET", PREFIX + "/change/" + change_id),
                              "ChangeInfo/Status"), "INSYNC")
        self.fails("GET", PREFIX + "/change/C000", "NoSuchChange", 404)


class RecordSetTest(DnsTest):
    def setUp(self):
        super().setUp()
        self.create_zone("example.com")

    def test_weighted_sets_with_several_values(self):
        self.change("example.com",
                    ("CREATE", "www", "A", ["192.0.2.1", "192.0.2.2"],
                     "<SetIdentifier>blue</SetIdentifier><TTL>300</TTL><Weight>10</Weight>"),
                    ("CREATE", "www.example.com", "A", ["192.0.2.3"],
                     "<SetIdentifier>green</SetIdentifier><TTL>300</TTL><Weight>90</Weight>"),
                    ("CREATE", "@", "TXT", ["v=1"], "<TTL>60</TTL>"))
        sets = self.listing("example.com", name="www", type="A")
        self.assertEqual([(text(s, "Name"), text(s, "SetIdentifier"), text(s, "Weight"),
                           [v.text for v in find(s, "ResourceRecords/ResourceRecord/Value")])
                          for s in sets],
                         [("www.example.com", "blue", "10", ["192.0.2.1", "192.0.2.2"]),
                          ("www.example.com", "green", "90", ["192.0.2.3"])])
        apex = self.listing("example.com", name="@")
        self.assertEqual([text(s, "Name") for s in apex], ["example.com"])
        self.assertTrue(text(apex[0], "SetIdentifier"), "a set identifier is given")
        self.assertEqual(len(self.listing("example.com", identifier="green")), 1)
        zone = self.ok("GET", PREFIX + "/hostedzone/example.com")
        self.assertEqual(text(zone, "HostedZone/ResourceRecordSetCount"), "3")
        # The zone keeps its sets; deleting them empties it.
        self.fails("DELETE", PREFIX + "/hostedzone/example.com", "HostedZoneNotEmpty", 400)
        self.change("example.com", ("DELETE", "www", "A", ["192.0.2.3"],
                                    "<SetIdentifier>green</SetIdentifier><TTL>300</TTL>"))
        self.assertEqual([text(s, "SetIdentifier") for s in self.listing("example.com",
                                                                          name="www")], ["blue"])

    def test_failover_with_health_check(self):
        self.change("example.com", ("CREATE", "api", "CNAME", ["a.example.net"],
                                    "<SetIdentifier>p</SetIdentifier><TTL>60</TTL>"
                                    "<Failover>PRIMARY</Failover><XulmixHealthCheckConfig>"
                                    "<IPAddress>192.0.2.9</IPAddress><Port>443</Port>"
                                    "<Protocol>HTTPS</Protocol><ResourcePath>/up</ResourcePath>"
                                    "</XulmixHealthCheckConfig>"))
        (rrset,) = self.listing("example.com")
        self.assertEqual((text(rrset, "Failover"), text(rrset, "XulmixHealthCheckConfig/Port"),
                          text(rrset, "XulmixHealthCheckConfig/Protocol")),
                         ("PRIMARY", "443", "HTTPS"))

    def test_refused_changes_change_nothing(self):
        good = ("CREATE", "ok", "A", ["192.0.2.1"], "<TTL>60</TTL>")
        cases = [
            ("unknown type", ("CREATE", "x", "SRV", ["1"], "<TTL>60</TTL>")),
            ("no value", ("CREATE", "x", "A", [], "<TTL>60</TTL>")),
            ("no TTL", ("CREATE", "x", "A", ["192.0.2.1"], "")),
            ("weight and failover", ("CREATE", "x", "A", ["192.0.2.1"],
                                     "<TTL>60</TTL><Weight>1</Weight><Failover>PRIMARY</Failover>")),
            ("delete of nothing", ("DELETE", "nothing", "A", ["192.0.2.1"], "<TTL>60</TTL>")),
            ("bad action", ("UPSERT", "x", "A", ["192.0.2.1"], "<TTL>60</TTL>")),
        ]
        for name, bad in cases:
            with self.subTest(name):
                self.fails("POST", PREFIX + "/hostedzone/example.com/rrset",
                           "InvalidChangeBatch", 400, body=change_batch(good, bad))
                self.assertEqual(self.listing("example.com"), [])
        self.change("example.com", good)
        self.fails("POST", PREFIX + "/hostedzone/example.com/rrset", "InvalidChangeBatch", 400,
                   body=change_batch(("CREATE", "ok", "A", ["192.0.2.1"],
                                      "<SetIdentifier>%s</SetIdentifier><TTL>60</TTL>"
                                      % text(self.listing("example.com")[0], "SetIdentifier"))))
        self.fails("GET", PREFIX + "/hostedzone/none.example/rrset", "NoSuchHostedZone", 404)

    def test_sets_without_identifier_and_types_in_any_case(self):
        """A CREATE without a set identifier makes a new set beside an alike one (the service
        gives each its own identifier); a type in lower case is kept in upper case; a DELETE
        without an identifier is refused while several sets share the name and type."""
        plain = ("CREATE", "www", "a", ["192.0.2.1"], "<TTL>60</TTL>")
        self.change("example.com", plain)
        self.change("example.com", plain)
        sets = self.listing("example.com", name="www", type="a")
        self.assertEqual([text(s, "Type") for s in sets], ["A", "A"])
        self.assertNotEqual(text(sets[0], "SetIdentifier"), text(sets[1], "SetIdentifier"))
        self.fails("POST", PREFIX + "/hostedzone/example.com/rrset", "InvalidChangeBatch", 400,
                   body=change_batch(("DELETE", "www", "A", ["192.0.2.1"], "<TTL>60</TTL>")))
        self.change("example.com", ("DELETE", "www", "A", ["192.0.2.1"],
                                    "<SetIdentifier>%s</SetIdentifier><TTL>60</TTL>"
                                    % text(sets[0], "SetIdentifier")))
        self.assertEqual(len(self.listing("example.com")), 1)

    def test_record_sets_go_with_their_zone_out_of_band(self):
        self.change("example.com", ("CREATE", "www", "A", ["192.0.2.1"], "<TTL>60</TTL>"))
        (rrset,) = self.fc.control("GET", "/_fake/objects/dns_record_sets")["dns_record_sets"]
        self.fc.control("DELETE", "/_fake/objects/dns_record_sets/" + rrset["id"])
        self.assertEqual(self.listing("example.com"), [])
        self.fc.control("POST", "/_fake/objects/dns_record_sets",
                        {"zone": "example.com", "name": "mail", "type": "MX",
                         "values": ["10 mx.example.com"]})
        self.fc.control("DELETE", "/_fake/objects/hosted_zones/example.com")
        self.assertEqual(self.fc.control("GET", "/_fake/state")["dns_record_sets"], [])


if __name__ == "__main__":
    unittest.main()
