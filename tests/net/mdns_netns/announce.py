"""Announces daemon instances with python3-zeroconf, an mDNS responder
independent of ours, until SIGTERM.

announce.py HOST PORT ADDRESSES INSTANCE...
  HOST       host name the SRV records name, e.g. office.local.
  ADDRESSES  comma-separated IPv4/IPv6 addresses announced for HOST
Prints "ready" once every instance is registered.
"""
import signal
import sys

from zeroconf import InterfaceChoice, IPVersion, ServiceInfo, Zeroconf

SERVICE_TYPE = "_zun._tcp.local."


def main() -> int:
    host, port, addresses, *instances = sys.argv[1:]
    zc = Zeroconf(interfaces=InterfaceChoice.All, ip_version=IPVersion.All)
    for instance in instances:
        zc.register_service(ServiceInfo(
            SERVICE_TYPE, f"{instance}.{SERVICE_TYPE}", port=int(port), server=host,
            properties={"txtvers": "1"}, parsed_addresses=addresses.split(",")))
    print("ready", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: None)
    signal.pause()
    zc.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
