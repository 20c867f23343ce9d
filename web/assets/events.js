// The status page's latest events: the newest of the event history, asked
// for every 10 seconds from /api/v1/events and written as text (a device's
// name never becomes markup).
(function () {
  "use strict";
  const kinds = {
    alarm_raised: "riasztás", alarm_escalated: "súlyosbodott", alarm_cleared: "megszűnt",
    alarm_reminded: "emlékeztető", acknowledged: "nyugtázva", notification_sent: "értesítés kiment",
    notification_failed: "értesítés nem ment ki", device_silent: "eszköz néma",
    device_back: "eszköz ismét válaszol", config_reloaded: "beállítások újraolvasva",
    silence_started: "némítás", silence_ended: "némítás vége",
  };
  function two(n) { return (n < 10 ? "0" : "") + n; }
  function timeText(seconds) {
    const d = new Date(seconds * 1000);
    return d.getFullYear() + "." + two(d.getMonth() + 1) + "." + two(d.getDate()) + ". " +
      two(d.getHours()) + ":" + two(d.getMinutes()) + ":" + two(d.getSeconds());
  }
  async function refresh() {
    const body = document.getElementById("events-body");
    if (!body)
      return;
    try {
      const now = Math.floor(Date.now() / 1000);
      const answer = await fetch("/api/v1/events?limit=10&from=" + (now - 30 * 86400) + "&to=" + (now + 3600),
        { cache: "no-store", credentials: "same-origin" });
      if (!answer.ok)
        return;
      const state = await answer.json();
      body.replaceChildren();
      for (const event of state.events) {
        const row = document.createElement("tr");
        row.className = "event-" + (event.level || "none");
        const device = event.line ? event.line + ". " + event.host + " " + event.name : event.name;
        const who = event.who ? " (" + event.who + ")" : "";
        for (const text of [timeText(event.at), kinds[event.kind] || event.kind, device.trim(), event.text + who]) {
          const cell = document.createElement("td");
          cell.textContent = text;
          row.appendChild(cell);
        }
        body.appendChild(row);
      }
      const empty = document.getElementById("events-empty");
      if (empty)
        empty.hidden = state.events.length > 0;
    } catch (error) {
      // The devices' refresh already says when the program cannot be reached.
    }
  }
  document.addEventListener("DOMContentLoaded", () => {
    refresh();
    setInterval(refresh, 10000);
  });
})();
