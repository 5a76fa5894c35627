"""Sending: mail from its parts or raw, the quota, the statistics and the delivery log.

A mail goes out only from a verified identity (the address, or its domain); every mail
sent is kept (kind `mail_messages`) and shows in the quota, the statistics (one data
point per quarter hour) and the delivery log, whose dates are "YYYY-MM-DDTHH:MM".
"""

import datetime
import re
import secrets

from cloud.core import ApiError, Family
from cloud.mevra.identities import ADDRESS_RE, domain_of, find, invalid, required

FAMILY = Family("mevra_sending")
MESSAGES = FAMILY.kind("mail_messages", id_field="message_id", not_found="Message")

MAX_RECIPIENTS = 50
MAX_PER_DAY = 200.0
MAX_RATE = 1.0
LOG_DATE_RE = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}$")


def now():
    return datetime.datetime.now(datetime.timezone.utc)


def verified(state, source):
    match = ADDRESS_RE.match(source)
    if not match:
        raise invalid("Invalid source address <%s>." % source)
    for name in (source, domain_of(source)):
        obj = find(state, name)
        if obj is not None and obj["verification_status"] == "Success":
            return
    raise ApiError("MessageRejected", "Email address is not verified: %s." % source)


def send(state, source, recipients, size):
    if not recipients:
        raise invalid("A mail needs at least one recipient.")
    if len(recipients) > MAX_RECIPIENTS:
        raise invalid("A mail has at most %d recipients." % MAX_RECIPIENTS)
    for r in recipients:
        if not ADDRESS_RE.match(r):
            raise invalid("Invalid recipient address <%s>." % r)
    verified(state, source)
    message_id = "%s-%s" % (secrets.token_hex(8), secrets.token_hex(4))
    state.table("mail_messages")[message_id] = {
        "message_id": message_id, "source": source, "recipients": list(recipients),
        "size": size, "sent": now().strftime("%Y-%m-%dT%H:%M:%SZ"), "status": 0}
    return {"MessageId": message_id}


@FAMILY.action("SendEmail")
def send_email(state, form, region):
    source = required(form, "Source")
    recipients = [a for key in ("ToAddresses", "CcAddresses", "BccAddresses")
                  for a in form.member_list("Destination." + key) or []]
    subject = form.get("Message.Subject.Data")
    text, html = form.get("Message.Body.Text.Data"), form.get("Message.Body.Html.Data")
    if subject is None:
        raise ApiError("MissingParameter", "The parameter Message.Subject.Data is required.")
    if text is None and html is None:
        raise ApiError("MissingParameter", "The message needs a text or an HTML body.")
    return send(state, source, recipients, len(subject) + len(text or "") + len(html or ""))


@FAMILY.action("SendRawEmail")
def send_raw_email(state, form, region):
    data = form.get("RawMessage.Data")
    if data is None:
        raise ApiError("MissingParameter", "The parameter RawMessage.Data is required.")
    headers = dict(re.findall(r"(?im)^(From|To):\s*(.+?)\s*$", data.split("\n\n", 1)[0]))
    headers = {k.title(): v for k, v in headers.items()}
    source = form.get("Source") or headers.get("From")
    if not source:
        raise ApiError("MissingParameter", "The mail names no source.")
    recipients = form.member_list("Destinations")
    if recipients is None:
        recipients = [a.strip() for a in headers.get("To", "").split(",") if a.strip()]
    return send(state, source, recipients, len(data))


@FAMILY.action("GetSendQuota")
def get_send_quota(state, form, region):
    since = (now() - datetime.timedelta(days=1)).strftime("%Y-%m-%dT%H:%M:%SZ")
    sent = sum(1 for m in state.table("mail_messages").values() if m["sent"] >= since)
    return {"Max24HourSend": MAX_PER_DAY, "MaxSendRate": MAX_RATE,
            "SentLast24Hours": float(sent)}


@FAMILY.action("GetSendStatistics")
def get_send_statistics(state, form, region):
    points = {}
    for m in state.table("mail_messages").values():
        at = datetime.datetime.strptime(m["sent"], "%Y-%m-%dT%H:%M:%SZ")
        bucket = at.replace(minute=at.minute - at.minute % 15, second=0)
        point = points.setdefault(bucket, {"Bounces": 0, "Complaints": 0,
                                           "DeliveryAttempts": 0, "Rejects": 0})
        point["DeliveryAttempts"] += len(m["recipients"])
    return {"SendDataPoints": [dict(p, Timestamp=b.strftime("%Y-%m-%dT%H:%M:%SZ"))
                               for b, p in sorted(points.items())]}


@FAMILY.action("GetDeliveryLog")
def get_delivery_log(state, form, region):
    dates = []
    for key in ("StartDate", "EndDate"):
        text = required(form, key)
        if not LOG_DATE_RE.match(text):
            raise invalid("%s must be written YYYY-MM-DDTHH:MM, not %s." % (key, text))
        dates.append(text)
    start, end = dates
    limit = form.integer("MaxItems", 100)
    if not 1 <= limit <= 1000:
        raise invalid("MaxItems must be from 1 to 1000.")
    status = form.integer("Status")
    found = sorted((m for m in state.table("mail_messages").values()
                    if start <= m["sent"][:16] <= end
                    and (status is None or m["status"] == status)),
                   key=lambda m: (m["sent"], m["message_id"]))
    offset = form.integer("NextToken", 0)
    page = found[offset:offset + limit]
    more = offset + limit < len(found)
    lines = ["%s\t%s\t%s\t%s" % (m["sent"], m["message_id"], m["source"], ",".join(m["recipients"]))
             for m in page]
    return {"Log": "\n".join(lines), "LogCount": str(len(page)),
            "NextToken": str(offset + limit) if more else None}
