#!/usr/bin/python3
"""Drives Debian's chromium (headless, through chromedriver) at the status
page of a running dravon5-checker and checks what a person would see.

    browser_check.py URL SCREENSHOT HOSTILE_NAME COMMUNITY

Prints READY once the page and its chart are up, then waits for the first
device's first value to change without a reload (the test changes it on
reading READY). Prints PASS at the end, or FAIL: why, and exits 1."""

import json
import sys
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import Select

url, screenshot, hostile, community = sys.argv[1:5]


def fail(why):
    print("FAIL: " + why, flush=True)
    sys.exit(1)


def wait_for(what, check, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            value = check()
            if value:
                return value
        except Exception:  # the page may be between two renders
            pass
        time.sleep(0.1)
    fail("timed out waiting for " + what)


options = Options()
options.binary_location = "/usr/bin/chromium"
for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1280,900", "--lang=hu", "--no-proxy-server"]:
    options.add_argument(argument)
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    driver.get(url)
    cells = lambda row: driver.execute_script(
        "return [...document.querySelectorAll('#grid tbody tr')[arguments[0]].children]"
        ".map(c => [c.textContent, c.className, getComputedStyle(c).backgroundColor])", row)

    # The first paint is the server's HTML: the table is there at once.
    headings = driver.execute_script("return [...document.querySelectorAll('#grid thead th')].map(c => c.textContent)")
    if len(headings) != 14:
        fail("headings: %r" % headings)
    rows = driver.execute_script("return document.querySelectorAll('#grid tbody tr').length")
    if rows != 3:
        fail("rows: %r" % rows)

    first = wait_for("the first device's row", lambda: cells(0) if cells(0)[0][0] == "Szerverterem" else None)
    if first[-1][0].strip() != "OK":
        fail("status of the first device: %r" % first[-1][0])
    alarm = [c for c in first if c[1] == "alarm-high"]
    if len(alarm) != 1 or alarm[0][2] != "rgb(176, 0, 32)" or not alarm[0][0].startswith("22"):
        fail("alarm colour: %r" % first)

    second = wait_for("the hostile device's row", lambda: cells(1) if cells(1)[0][0] == hostile else None)
    if driver.execute_script("return window.hacked !== undefined || document.querySelectorAll('img').length > 0"):
        fail("the hostile name ran")
    # The page's own four: the chart library, status.js, events.js (the
    # latest events) and alarms.js (the open alarms), where a device's name
    # shows too.
    if driver.execute_script("return document.querySelectorAll('script').length") != 4:
        fail("a script element came from a device")
    third = wait_for("the silent device's row", lambda: cells(2) if cells(2)[0][1] == "failed" else None)
    if third[0][2] != "rgb(192, 192, 192)":
        fail("failure colour: %r" % third[0])

    # The table says what the API says.
    with urllib.request.urlopen(url + "api/v1/devices") as answer:
        api_text = answer.read().decode("utf-8")
    api = json.loads(api_text)
    if [c["text"] for c in api["devices"][0]["cells"]] != [c[0] for c in cells(0)]:
        fail("table and API differ: %r / %r" % (cells(0), api["devices"][0]["cells"]))
    if community in driver.page_source or community in api_text:
        fail("the community is shown")
    countdown = driver.find_element("id", "countdown").text
    if not (countdown.startswith("Következő lekérdezés:") or countdown == "Lekérdezés folyamatban…"):
        fail("countdown: %r" % countdown)
    if not driver.find_element("id", "last-poll").text.startswith("Utolsó lekérdezés: 20"):
        fail("last poll: %r" % driver.find_element("id", "last-poll").text)

    # The chart: drawn on its canvas from the device's history.
    # Two polls at least, so the first line has a segment.
    wait_for("the chart", lambda: int(driver.find_element("id", "chart").get_attribute("data-points") or 0) >= 2, 30)
    # Pixels in the first line's colour (#c0392b), not the grid's or the labels'.
    inked = driver.execute_script("""
        const canvas = document.querySelector('#chart canvas');
        if (!canvas) return 0;
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let inked = 0;
        for (let i = 0; i < data.length; i += 4)
            if (data[i + 3] > 128 && Math.abs(data[i] - 192) < 40 && data[i + 1] < 110 && data[i + 2] < 100) inked++;
        return inked;""")
    if inked < 30:
        fail("the chart's first line is not drawn: %d pixels" % inked)
    # The second value's alarm limits (0 and 21.5) are drawn across it and
    # named under it.
    wait_for("the alarm limits on the chart",
             lambda: driver.find_element("id", "chart").get_attribute("data-bounds") == "2")
    limits_note = driver.find_element("id", "chart-note").text
    if "Szaggatott vonal: riasztási határ." not in limits_note or "figyelmeztetési" in limits_note:
        fail("the limits are not explained as drawn: %r" % limits_note)

    # The first device's alarm acknowledged with its button: served on
    # loopback without passwords, the page asks for the name.
    def alarm_state():
        with urllib.request.urlopen(url + "api/v1/alarms") as answer:
            return {a["id"]: a for a in json.loads(answer.read().decode("utf-8"))["alarms"]}
    button = wait_for("the alarm's button",
                      lambda: driver.find_element("css selector", "#alarms-list button[data-alarm='1-2']"))
    if alarm_state()["1-2"]["acknowledged"]:
        fail("acknowledged before the button")
    driver.find_element("id", "alarms-name").send_keys("Böngésző Béla")
    driver.find_element("id", "alarms-comment").send_keys("megnéztem")
    button.click()
    wait_for("the acknowledgement", lambda: alarm_state()["1-2"]["acknowledged"])
    if driver.execute_script("return window.hacked !== undefined || document.querySelectorAll('img').length > 0"):
        fail("the hostile name ran in the alarms")

    driver.execute_script("window.notReloaded = true")
    before = cells(0)[2][0]
    print("READY", flush=True)
    wait_for("the new value without a reload", lambda: cells(0)[2][0].startswith("55"), 30)
    if not driver.execute_script("return window.notReloaded === true"):
        fail("the page was reloaded")
    wait_for("the chart to take the new value",
             lambda: driver.execute_script("return document.querySelector('#chart').dataset.points") is not None)
    time.sleep(0.5)
    driver.save_screenshot(screenshot)
    driver.set_window_size(390, 844)
    time.sleep(0.5)
    driver.save_screenshot(screenshot.replace(".png", "-phone.png"))

    # A period given by hand: "Megadott…" shows its two fields, and the
    # chart shows what the period holds.
    driver.set_window_size(1280, 900)
    if driver.find_element("id", "chart-from").is_displayed():
        fail("the period's fields show before they are chosen")
    Select(driver.find_element("id", "chart-range")).select_by_visible_text("Megadott…")
    wait_for("the period's fields", lambda: driver.find_element("id", "chart-from").is_displayed())
    give_period = """
        const local = (ms) => new Date(ms - new Date(ms).getTimezoneOffset() * 60000).toISOString().slice(0, 16);
        const from = document.getElementById('chart-from'), to = document.getElementById('chart-to');
        from.value = arguments[0] === null ? '2001-01-01T00:00' : local(Date.now() + arguments[0] * 1000);
        to.value = arguments[1] === null ? '2001-01-02T00:00' : local(Date.now() + arguments[1] * 1000);
        to.dispatchEvent(new Event('change'));"""
    note = lambda: driver.find_element("id", "chart-note").text
    points = lambda: driver.find_element("id", "chart").get_attribute("data-points")
    driver.execute_script(give_period, None, None)
    wait_for("a period without readings", lambda: points() == "0" and "nincs mért érték" in note())
    driver.execute_script(give_period, -3600, 3600)
    wait_for("the period around now", lambda: int(points() or 0) >= 2)
    driver.execute_script(give_period, 3600, -3600)
    wait_for("a backward period refused", lambda: note().startswith("Adjon meg kezdő és záró időpontot"))

    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    if errors:
        fail("browser errors: %r" % errors)
    print("value before %r, after %r" % (before, cells(0)[2][0]))
    print("PASS", flush=True)
finally:
    driver.quit()
