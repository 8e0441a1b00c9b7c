#!/usr/bin/env python3
"""Reference event times for the solar calculator tests.

A separate implementation of the NOAA Solar Calculator spreadsheet (columns
G..X of its "Calculations" sheet), with the conventions orvik's calculator
follows: the event on the calendar day of the given time read in its own
offset, returned as midnight UTC of that date plus the minutes truncated to
nanoseconds; the sun's position from the Julian day at 0h UTC of the given
instant's UTC date; two passes (zenith minus refraction, then zenith plus
refraction at the first pass's moment); latitude clamped to +-89.8.

Writes reference_events.csv next to this script:
  name,lat,long,elev,kind,time,expected
where expected is the event as Unix nanoseconds or a failure text.
Run: python3 tests/data/suntrigger/noaa_reference.py
"""
import csv
import datetime as dt
import math
import os

KINDS = {
    "astronomical dawn": ("rise", 18.0),
    "nautical dawn": ("rise", 12.0),
    "dawn": ("rise", 6.0),
    "sunrise": ("rise", None),
    "sunset": ("set", None),
    "dusk": ("set", 6.0),
    "nautical dusk": ("set", 12.0),
    "astronomical dusk": ("set", 18.0),
}


def sun(jd):
    """Declination (degrees) and equation of time (minutes) per the sheet."""
    G = (jd - 2451545) / 36525                                             # Julian century
    I = (280.46646 + G * (36000.76983 + G * 0.0003032)) % 360               # geom mean long
    J = 357.52911 + G * (35999.05029 - 0.0001537 * G)                      # geom mean anom
    K = 0.016708634 - G * (0.000042037 + 0.0000001267 * G)                 # eccentricity
    L = (math.sin(math.radians(J)) * (1.914602 - G * (0.004817 + 0.000014 * G))
         + math.sin(math.radians(2 * J)) * (0.019993 - 0.000101 * G)
         + math.sin(math.radians(3 * J)) * 0.000289)                       # eq of centre
    M = I + L                                                              # true long
    P = M - 0.00569 - 0.00478 * math.sin(math.radians(125.04 - 1934.136 * G))  # app long
    Q = 23 + (26 + ((21.448 - G * (46.815 + G * (0.00059 - G * 0.001813)))) / 60) / 60
    R = Q + 0.00256 * math.cos(math.radians(125.04 - 1934.136 * G))        # obliq corr
    T = math.degrees(math.asin(math.sin(math.radians(R)) * math.sin(math.radians(P))))
    U = math.tan(math.radians(R / 2)) * math.tan(math.radians(R / 2))
    V = 4 * math.degrees(U * math.sin(2 * math.radians(I))
                         - 2 * K * math.sin(math.radians(J))
                         + 4 * K * U * math.sin(math.radians(J)) * math.cos(2 * math.radians(I))
                         - 0.5 * U * U * math.sin(4 * math.radians(I))
                         - 1.25 * K * K * math.sin(2 * math.radians(J)))
    return T, V


def refraction_deg(e):
    """NOAA's atmospheric refraction approximation, degrees, at elevation e."""
    if e >= 85:
        s = 0.0
    elif e > 5:
        t = math.tan(math.radians(e))
        s = 58.1 / t - 0.07 / t ** 3 + 0.000086 / t ** 5
    elif e > -0.575:
        s = 1735 + e * (-518.2 + e * (103.4 + e * (-12.79 + e * 0.711)))
    else:
        s = -20.774 / math.tan(math.radians(e))
    return s / 3600


def hour_angle(lat, decl, zenith):
    x = ((math.cos(math.radians(zenith)) - math.sin(math.radians(lat)) * math.sin(math.radians(decl)))
         / (math.cos(math.radians(lat)) * math.cos(math.radians(decl))))
    if not -1 <= x <= 1:
        return None
    return math.degrees(math.acos(x))


def event(lat, lon, elev, kind, when):
    """Unix nanoseconds of the event, or the failure text."""
    direction, depression = KINDS[kind]
    lat = max(-89.8, min(89.8, lat))
    zenith = 90 + (depression if depression is not None else 16 / 60)
    if elev > 0:
        zenith += math.degrees(math.acos(6356900 / (6356900 + elev)))
    r = refraction_deg(90 - zenith)
    utc_date = when.astimezone(dt.timezone.utc).date()
    jd = utc_date.toordinal() + 1721424.5          # 0h UTC of the UTC date
    sign = 1 if direction == "rise" else -1

    decl, eqt = sun(jd)
    h = hour_angle(lat, decl, zenith - r)
    minutes = None
    if h is not None:
        first = 720 + 4 * (-lon - sign * h) - eqt
        decl, eqt = sun(jd + first / 1440)
        h = hour_angle(lat, decl, zenith + r)
        if h is not None:
            minutes = 720 + 4 * (-lon - sign * h) - eqt
    if minutes is None:
        if depression is not None:
            return "sun never reaches %g degrees below the horizon, at this location" % depression
        # Apparent zenith angle at solar noon picks the text.
        decl, eqt = sun(jd)
        decl, eqt = sun(jd + (720 - 4 * lon - eqt) / 1440)
        e = 90 - abs(lat - decl)
        if 90 - (e + refraction_deg(e)) > 90:
            return "sun is always below the horizon on this day, at this location"
        return "sun is always above the horizon on this day, at this location"

    local_date = when.date()                        # calendar date in its own offset
    midnight = (local_date - dt.date(1970, 1, 1)).days * 86400 * 10**9
    return midnight + int(minutes * 6e10)          # int() truncates toward zero


# name, lat, long, elev, kind, time (RFC 3339 with a fixed offset)
CASES = [
    ("london solstice", 51.5074, -0.1278, 0, "sunrise", "2024-06-21T12:00:00+01:00"),
    ("london solstice", 51.5074, -0.1278, 0, "sunset", "2024-06-21T12:00:00+01:00"),
    ("london winter", 51.5074, -0.1278, 0, "sunrise", "2024-12-21T12:00:00Z"),
    ("london winter", 51.5074, -0.1278, 0, "sunset", "2024-12-21T12:00:00Z"),
    ("new york winter", 40.7128, -74.0060, 0, "sunrise", "2024-12-21T12:00:00-05:00"),
    ("new york winter", 40.7128, -74.0060, 0, "sunset", "2024-12-21T12:00:00-05:00"),
    ("sydney summer", -33.8688, 151.2093, 0, "sunrise", "2024-01-15T12:00:00+11:00"),
    ("sydney summer", -33.8688, 151.2093, 0, "sunset", "2024-01-15T12:00:00+11:00"),
    ("quito", -0.1807, -78.4678, 2850, "sunrise", "2024-03-20T08:00:00-05:00"),
    ("quito", -0.1807, -78.4678, 2850, "sunset", "2024-03-20T08:00:00-05:00"),
    ("denver high", 39.7392, -104.9903, 1609, "sunrise", "2024-09-22T00:00:00-06:00"),
    ("denver sea level", 39.7392, -104.9903, 0, "sunrise", "2024-09-22T00:00:00-06:00"),
    ("negative elevation", 31.5, 35.5, -430, "sunset", "2024-07-01T00:00:00+03:00"),
    # Every kind at one place and day.
    ("oslo", 59.9139, 10.7522, 0, "astronomical dawn", "2024-03-01T12:00:00+01:00"),
    ("oslo", 59.9139, 10.7522, 0, "nautical dawn", "2024-03-01T12:00:00+01:00"),
    ("oslo", 59.9139, 10.7522, 0, "dawn", "2024-03-01T12:00:00+01:00"),
    ("oslo", 59.9139, 10.7522, 0, "sunrise", "2024-03-01T12:00:00+01:00"),
    ("oslo", 59.9139, 10.7522, 0, "sunset", "2024-03-01T12:00:00+01:00"),
    ("oslo", 59.9139, 10.7522, 0, "dusk", "2024-03-01T12:00:00+01:00"),
    ("oslo", 59.9139, 10.7522, 0, "nautical dusk", "2024-03-01T12:00:00+01:00"),
    ("oslo", 59.9139, 10.7522, 0, "astronomical dusk", "2024-03-01T12:00:00+01:00"),
    # The zone's calendar date differs from the UTC date that feeds the sun.
    ("tokyo early", 35.6762, 139.6503, 0, "sunrise", "2024-06-21T01:00:00+09:00"),
    ("tokyo early", 35.6762, 139.6503, 0, "sunset", "2024-06-21T01:00:00+09:00"),
    ("honolulu late", 21.3069, -157.8583, 0, "sunset", "2024-06-21T20:00:00-10:00"),
    # Minutes below 0 or above 1440: the event falls on another UTC day.
    ("auckland", -36.8485, 174.7633, 0, "sunrise", "2024-05-01T12:00:00+12:00"),
    ("samoa", -13.8333, -171.7500, 0, "sunset", "2024-05-01T12:00:00-11:00"),
    # Polar days and nights, twilight never reached.
    ("svalbard december", 78.2232, 15.6267, 0, "sunrise", "2024-12-21T12:00:00+01:00"),
    ("svalbard december", 78.2232, 15.6267, 0, "sunset", "2024-12-21T12:00:00+01:00"),
    ("svalbard june", 78.2232, 15.6267, 0, "sunrise", "2024-06-21T12:00:00+02:00"),
    ("svalbard june", 78.2232, 15.6267, 0, "dusk", "2024-06-21T12:00:00+02:00"),
    ("helsinki june", 60.1699, 24.9384, 0, "astronomical dawn", "2024-06-21T12:00:00+03:00"),
    ("helsinki june", 60.1699, 24.9384, 0, "nautical dusk", "2024-06-21T12:00:00+03:00"),
    ("antarctic june", -77.85, 166.67, 0, "sunset", "2024-06-21T12:00:00Z"),
    ("north pole", 90, 0, 0, "sunrise", "2024-03-25T12:00:00Z"),
    ("north pole", 90, 0, 0, "sunset", "2024-03-25T12:00:00Z"),
    ("pole clamp", 89.8, 0, 0, "sunset", "2024-03-25T12:00:00Z"),
    ("south pole", -90, 0, 0, "sunset", "2024-03-15T12:00:00Z"),
    # Far from today: beyond 2038, centuries away, the calendar's edges.
    ("london 2100", 51.5074, -0.1278, 0, "sunrise", "2100-06-21T12:00:00Z"),
    ("london 2400", 51.5074, -0.1278, 0, "sunset", "2400-02-29T12:00:00Z"),
    ("equator 9999", 0, 0, 0, "dawn", "9999-12-31T12:00:00Z"),
    ("equator 0001", 0, 0, 0, "dusk", "0001-01-01T12:00:00Z"),
    ("fraction", 48.8566, 2.3522, 0, "sunrise", "2024-10-10T10:10:10.123456789+02:00"),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "reference_events.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["name", "lat", "long", "elev", "kind", "time", "expected"])
        for name, lat, lon, elev, kind, text in CASES:
            # fromisoformat takes at most 6 fraction digits; the fraction does
            # not matter for the day.
            base = text
            if "." in base:
                head, tail = base.split(".")
                base = head + tail.lstrip("0123456789")
            when = dt.datetime.fromisoformat(base.replace("Z", "+00:00"))
            out.writerow([name, lat, lon, elev, kind, text, event(lat, lon, elev, kind, when)])


if __name__ == "__main__":
    main()
