#!/usr/bin/python3
"""Opens the status page of a running dravon5-checker in Debian's chromium
(headless, through chromedriver) at the widths of a phone, a tablet and
two monitors, and checks what a person sees at each: nothing to scroll
sideways, every device's name and state in view, the chart inside the view.

    screen_fit_check.py URL SCREENSHOT_FOLDER DEVICES

Prints a line per width ("WIDTH ok: ..."), then PASS, or FAIL: why and
exits 1. Leaves SCREENSHOT_FOLDER/page-WIDTH.png for a person to look at."""

import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

url, folder, devices = sys.argv[1], sys.argv[2], int(sys.argv[3])
widths = [360, 390, 768, 1280, 1920]


def fail(why):
    print("FAIL: " + why, flush=True)
    sys.exit(1)


def wait_for(what, check, seconds=30):
    end = time.time() + seconds
    last = None
    while time.time() < end:
        try:
            last = check()
            if last and not (isinstance(last, dict) and last.get("problem")):
                return last
        except Exception as error:  # the page may be between two renders
            last = repr(error)
        time.sleep(0.1)
    fail("timed out waiting for %s: %r" % (what, last))


# Everything measured in the page itself, in CSS pixels of the view.
MEASURE = """
const devices = arguments[0];
const view = document.documentElement.clientWidth;
const inView = (e) => {
  if (!e) return false;
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.left >= -0.5 && r.right <= view + 0.5;
};
const shown = (e) => e && getComputedStyle(e).display !== 'none' && e.getClientRects().length > 0;
const result = {view: view, scrollWidth: document.documentElement.scrollWidth,
                bodyScroll: document.body.scrollWidth, problem: null};
const cards = [...document.querySelectorAll('#card-list .card')];
const gridShown = shown(document.getElementById('grid'));
result.layout = gridShown ? 'grid' : 'cards';
const describe = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +
    (e.className && typeof e.className === 'string' ? '.' + e.className.split(' ').join('.') : '');
if (result.scrollWidth > view || result.bodyScroll > view) {
  // The outermost elements that reach past the view's right edge.
  const wide = [...document.body.querySelectorAll('*')].filter((e) =>
      e.getClientRects().length > 0 && e.getBoundingClientRect().right > view + 0.5 &&
      !(e.parentElement && e.parentElement.getBoundingClientRect().right > view + 0.5));
  result.problem = 'the page scrolls sideways: ' + result.scrollWidth + ' > ' + view + ' (' +
      wide.slice(0, 4).map((e) => describe(e) + ' ' + Math.round(e.getBoundingClientRect().right)).join(', ') + ')';
}
else if (gridShown) {
  const rows = [...document.querySelectorAll('#grid tbody tr')];
  if (rows.length !== devices) result.problem = 'grid rows: ' + rows.length;
  for (const row of rows) {
    const name = row.firstElementChild, state = row.lastElementChild;
    if (!inView(name) || !inView(state)) result.problem = 'row ' + row.dataset.line + ' name/state out of view';
    else if (!state.textContent.trim()) result.problem = 'row ' + row.dataset.line + ' has no state yet';
    else if (name.title !== name.textContent.trim()) result.problem = 'row ' + row.dataset.line + ' name has no tooltip';
  }
  result.nameWidth = rows.length ? rows[0].firstElementChild.getBoundingClientRect().width : 0;
} else {
  if (cards.length !== devices) result.problem = 'cards: ' + cards.length;
  for (const card of cards) {
    const name = card.querySelector('.card-name'), state = card.querySelector('.card-state');
    if (!inView(card) || !inView(name) || !inView(state))
      result.problem = 'card ' + card.dataset.line + ' name/state out of view';
    else if (!state.textContent.trim()) result.problem = 'card ' + card.dataset.line + ' has no state yet';
    else if (name.scrollWidth > name.clientWidth + 1) result.problem = 'card ' + card.dataset.line + ' name cut';
    for (const value of card.querySelectorAll('.reading-value')) {
      if (!inView(value)) result.problem = 'a value of card ' + card.dataset.line + ' out of view';
      const size = parseFloat(getComputedStyle(value).fontSize);
      if (size < 22) result.problem = 'a value of card ' + card.dataset.line + ' is small: ' + size + 'px';
    }
  }
  result.valueSize = cards.length ? parseFloat(getComputedStyle(cards[0].querySelector('.reading-value') ||
      cards[0]).fontSize) : 0;
}
const canvas = document.querySelector('#chart canvas');
const chart = document.getElementById('chart');
if (!result.problem) {
  if (!canvas || !chart.dataset.points || Number(chart.dataset.points) < 1) result.problem = 'no chart yet';
  else if (!inView(canvas)) result.problem = 'the chart reaches out of view: ' +
      canvas.getBoundingClientRect().right + ' > ' + view;
  else if (canvas.getBoundingClientRect().width < 0.9 * chart.clientWidth)
    result.problem = 'the chart is not redrawn to the width: ' + canvas.getBoundingClientRect().width +
        ' of ' + chart.clientWidth;
  else {
    const legend = document.querySelector('#chart .u-legend');
    if (legend && !inView(legend)) result.problem = 'the chart legend reaches out of view';
  }
}
result.chartWidth = canvas ? Math.round(canvas.getBoundingClientRect().width) : 0;
return result;
"""

options = Options()
options.binary_location = "/usr/bin/chromium"
for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1920,1080", "--lang=hu", "--no-proxy-server", "--hide-scrollbars"]:
    options.add_argument(argument)
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
try:
    driver.get(url)
    for width in widths:
        # The view of a phone (touch, the page's viewport meta) or a monitor.
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": 800 if width < 700 else 900, "deviceScaleFactor": 1,
            "mobile": width < 700})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": width < 700})
        measured = wait_for("the page at %d px" % width, lambda: driver.execute_script(MEASURE, devices))
        driver.save_screenshot("%s/page-%d.png" % (folder, width))
        if measured["layout"] != ("cards" if width < 700 else "grid"):
            fail("%d px shows the %s" % (width, measured["layout"]))
        print("%d ok: %r" % (width, measured), flush=True)
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    if errors:
        fail("browser errors: %r" % errors)
    print("PASS", flush=True)
finally:
    driver.quit()
