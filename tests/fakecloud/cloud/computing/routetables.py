"""Route tables: create, describe, delete; their routes (create, replace, delete);
their associations with routers (associate, replace, disassociate). Every change
takes effect at once. A router that goes away takes its association with it, and so does a
table that goes (only behind the client's back: the service refuses to delete a table in use)."""

from cloud.computing.private_lans import lan_network
from cloud.computing.routers import target
from cloud.core import ApiError, Family, Form, duplicate, invalid, not_found

FAMILY = Family("routetables")
ROUTE_TABLES = FAMILY.kind("route_tables", id_field="route_table_id", not_found="RouteTableId")


@ROUTE_TABLES.seeder
def seed_route_table(state, spec, region):
    return state.find("route_tables",
                      create_route_table(state, Form([]), region)["routeTable"]["routeTableId"])


@FAMILY.action("CreateRouteTable")
def create_route_table(state, form, region):
    table = {"route_table_id": state.unique("rtb"), "routes": [], "associations": [],
             "vpc_id": form.get("VpcId") or ""}
    state.table("route_tables")[table["route_table_id"]] = table
    # The new table comes in the describe answer's shape, its (empty) lists included.
    return {"routeTable": table_doc(table)}


def route_doc(route):
    return {"destinationCidrBlock": route["destination_cidr_block"],
            "ipAddress": route["ip_address"], "networkId": route["network_id"],
            "networkName": route["network_name"], "origin": "CreateRoute", "state": "active"}


def table_doc(table):
    return {"routeTableId": table["route_table_id"],
            "routeSet": [route_doc(r) for r in table["routes"]],
            "associationSet": [{"routeTableAssociationId": a["association_id"],
                                "routeTableId": table["route_table_id"],
                                "routerId": a["router_id"], "routerName": a["router_name"],
                                "main": False}
                               for a in table["associations"]],
            "elasticLoadBalancerAssociationSet": [], "propagatingVgwSet": [], "tagSet": []}


@FAMILY.action("DescribeRouteTables")
def describe_route_tables(state, form, region):
    tables = state.described(form, "RouteTableId", "route_tables", {
        "route-table-id": lambda t: t["route_table_id"],
        "association.route-table-association-id":
            lambda t: ",".join(a["association_id"] for a in t["associations"]),
        "association.router-id": lambda t: ",".join(a["router_id"] for a in t["associations"]),
        "route.destination-cidr-block":
            lambda t: ",".join(r["destination_cidr_block"] for r in t["routes"])})
    return {"routeTableSet": [table_doc(t) for t in tables]}


@FAMILY.action("DeleteRouteTable")
def delete_route_table(state, form, region):
    table = state.find("route_tables", form.required("RouteTableId"))
    if table["associations"]:
        raise ApiError("Client.Inoperable.RouteTable.InUse",
                       "The route table '%s' is associated with a router."
                       % table["route_table_id"])
    state.remove("route_tables", table["route_table_id"])
    return {"return": True}


def route_from(state, form):
    cidr = form.required("DestinationCidrBlock")
    if "/" not in cidr:
        raise invalid("DestinationCidrBlock", cidr)
    # The route-table resource always sends these three, empty where the route has none. A route
    # to a private LAN holds the LAN's ID and name whichever way it names it, so that a renamed
    # LAN is the same LAN to it.
    network_id, network_name = lan_network(state, form.get("NetworkId") or "",
                                           form.get("NetworkName") or "")
    return {"destination_cidr_block": cidr, "ip_address": form.get("IpAddress") or "",
            "network_id": network_id, "network_name": network_name}


def find_route(table, cidr):
    for route in table["routes"]:
        if route["destination_cidr_block"] == cidr:
            return route
    raise not_found("Route", cidr)


@FAMILY.action("CreateRoute")
def create_route(state, form, region):
    table = state.find("route_tables", form.required("RouteTableId"))
    route = route_from(state, form)
    if any(r["destination_cidr_block"] == route["destination_cidr_block"]
           for r in table["routes"]):
        raise duplicate("DestinationCidrBlock", route["destination_cidr_block"], "route")
    table["routes"].append(route)
    return {"return": True}


@FAMILY.action("ReplaceRoute")
def replace_route(state, form, region):
    table = state.find("route_tables", form.required("RouteTableId"))
    route = route_from(state, form)
    find_route(table, route["destination_cidr_block"]).update(route)
    return {"return": True}


@FAMILY.action("DeleteRoute")
def delete_route(state, form, region):
    table = state.find("route_tables", form.required("RouteTableId"))
    table["routes"].remove(find_route(table, form.required("DestinationCidrBlock")))
    return {"return": True}


def association(state, association_id):
    def holds(table):
        return any(a["association_id"] == association_id for a in table["associations"])
    table = state.table("route_tables").first(holds)
    if table is None:
        raise not_found("AssociationId", association_id)
    return table, next(a for a in table["associations"]
                       if a["association_id"] == association_id)


def link(state, table, router):
    assoc = {"association_id": state.unique("rtbassoc"), "router_id": router["router_id"],
             "router_name": router["router_name"]}
    table["associations"].append(assoc)
    router["route_table_id"] = table["route_table_id"]
    router["route_table_association_id"] = assoc["association_id"]
    return assoc["association_id"]


@FAMILY.action("AssociateRouteTable")
def associate_route_table(state, form, region):
    table = state.find("route_tables", form.required("RouteTableId"))
    router = target(state, form)
    if router["route_table_id"]:
        raise ApiError("Client.Inoperable.Router.RouteTableAssociated",
                       "The router '%s' already has a route table." % router["router_id"])
    return {"associationId": link(state, table, router)}


def unlink(state, table, assoc):
    table["associations"].remove(assoc)
    router = state.table("routers").get(assoc["router_id"])
    if router:
        router["route_table_id"] = router["route_table_association_id"] = ""
    return router


@FAMILY.action("DisassociateRouteTable")
def disassociate_route_table(state, form, region):
    table, assoc = association(state, form.required("AssociationId"))
    unlink(state, table, assoc)
    return {"return": True}


@FAMILY.action("ReplaceRouteTableAssociation")
def replace_association(state, form, region):
    old_table, assoc = association(state, form.required("AssociationId"))
    new_table = state.find("route_tables", form.required("RouteTableId"))
    router = unlink(state, old_table, assoc)
    if router is None:
        raise not_found("RouterId", assoc["router_id"])
    return {"newAssociationId": link(state, new_table, router)}


@FAMILY.on_remove("routers")
def drop_associations(state, router):
    for table in state.table("route_tables").where(
            lambda t: any(a["router_id"] == router["router_id"] for a in t["associations"])):
        table["associations"] = [a for a in table["associations"]
                                 if a["router_id"] != router["router_id"]]


@FAMILY.on_remove("route_tables")
def drop_router_associations(state, table):
    """No router keeps naming a table that is gone, nor the association it had with it."""
    for assoc in table["associations"]:
        router = state.table("routers").get(assoc["router_id"])
        if router and router["route_table_association_id"] == assoc["association_id"]:
            router["route_table_id"] = router["route_table_association_id"] = ""
