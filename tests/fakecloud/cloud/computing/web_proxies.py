"""Web proxies: one per router, addressed by the router (RouterId or RouterName);
create, describe, modify, delete. A change of a proxy reconfigures its router, when the
routers family holds it ("configuring" until the router_modify delay is over)."""

from cloud.computing.nat_tables import router_of
from cloud.computing.private_lans import lan_network
from cloud.computing.routers import reconfigure
from cloud.core import Family, apply_filters, duplicate, invalid, not_found

FAMILY = Family("web_proxies")
PROXIES = FAMILY.kind("web_proxies", id_field="router_id", not_found="RouterId")

ATTRIBUTES = {
    "listenInterface.NetworkId": ("listen", "networkId"),
    "listenInterface.NetworkName": ("listen", "networkName"),
    "bypassInterface.NetworkId": ("bypass", "networkId"),
    "bypassInterface.NetworkName": ("bypass", "networkName"),
}


def network(state, network_id, name):
    """The network of an interface: a known private LAN, named by its ID or its name, by both,
    as the service reports it; any other as named."""
    network_id, name = lan_network(state, network_id, name)
    return {"networkId": network_id, "networkName": name}


def checked_listen_port(param, text):
    if not text.isdigit() or not 1 <= int(text) <= 65535:
        raise invalid(param, text, "A port is 1 to 65535.")
    return str(int(text))


def proxy_of(state, form):
    router_id, name = form.get("RouterId"), form.get("RouterName")
    table = state.table("web_proxies")
    if router_id:
        return state.find("web_proxies", router_id)
    proxy = table.holder("router_name", name) if name else None
    if proxy is not None:
        return proxy
    raise not_found("RouterId", router_id or name or "")


def touch_router(state, proxy):
    router = (state.tables.get("routers") or {}).get(proxy["router_id"])
    if router is not None:
        reconfigure(state, router)


def document(proxy):
    return {"routerId": proxy["router_id"], "routerName": proxy["router_name"],
            "listenInterface": dict(proxy["listen"]), "listenPort": proxy["listen_port"],
            "bypassInterface": dict(proxy["bypass"]),
            "option": {"nameServer": proxy["name_server"]},
            "description": proxy["description"]}


@FAMILY.action("UlmixCreateWebProxy")
def create_web_proxy(state, form, region):
    port = checked_listen_port("ListenPort", form.required("ListenPort"))
    router_id, router_name = router_of(state, form)
    if router_id in state.table("web_proxies"):
        raise duplicate("RouterId", router_id, "web proxy of the router")
    proxy = {"router_id": router_id, "router_name": router_name, "listen_port": port,
             "listen": network(state, form.get("ListenInterface.NetworkId"),
                               form.get("ListenInterface.NetworkName")),
             "bypass": network(state, form.get("BypassInterface.NetworkId"),
                               form.get("BypassInterface.NetworkName")),
             "name_server": form.get("Option.NameServer", ""),
             "description": form.get("Description", "")}
    state.table("web_proxies")[router_id] = proxy
    touch_router(state, proxy)
    return {"webProxy": document(proxy)}


@FAMILY.action("UlmixDescribeWebProxies")
def describe_web_proxies(state, form, region):
    selected = state.select(form, "RouterId", "web_proxies")
    names = form.text_list("RouterName")
    if names:
        selected = [p for p in selected if p["router_name"] in names]
    found = apply_filters(selected, form.filters(), {
        "router-id": lambda p: p["router_id"], "router-name": lambda p: p["router_name"],
        "listen-network-id": lambda p: p["listen"]["networkId"] or "",
        "listen-network-name": lambda p: p["listen"]["networkName"] or "",
        "listen-port": lambda p: p["listen_port"],
        "proxy-bypass-network-id": lambda p: p["bypass"]["networkId"] or "",
        "proxy-bypass-network-name": lambda p: p["bypass"]["networkName"] or "",
        "option-name-server": lambda p: p["name_server"]})
    return {"webProxy": [document(p) for p in found]}


@FAMILY.action("UlmixModifyWebProxyAttribute")
def modify_web_proxy(state, form, region):
    value = form.required("Value")
    attribute = form.get("Attribute", "")
    proxy = proxy_of(state, form)
    if attribute in ATTRIBUTES:
        part, field = ATTRIBUTES[attribute]
        proxy[part] = network(state, value if field == "networkId" else None,
                              value if field == "networkName" else None)
    elif attribute == "listenPort":
        proxy["listen_port"] = checked_listen_port("Value", value)
    elif attribute == "option-nameServer":
        proxy["name_server"] = value
    elif attribute == "description":
        proxy["description"] = value
    else:
        raise invalid("Attribute", attribute)
    touch_router(state, proxy)
    return {"return": True}


@FAMILY.action("UlmixDeleteWebProxy")
def delete_web_proxy(state, form, region):
    proxy = proxy_of(state, form)
    state.remove("web_proxies", proxy["router_id"])
    touch_router(state, proxy)
    return {"return": True}


@FAMILY.on_remove("routers")
def forget_router(state, router):
    state.table("web_proxies").pop(router.get("router_id"), None)
