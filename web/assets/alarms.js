// The status page's open alarms and maintenance silences, from
// /api/v1/alarms every 5 s: a button per alarm acknowledges it, a form
// silences a device (or all) for a while. The buttons are there only where
// the server lets the page act (a password, or loopback only, where the
// page asks for a name). Every text is set as text, never as markup.
(function () {
  "use strict";
  function two(n) { return (n < 10 ? "0" : "") + n; }
  function timeText(seconds) {
    const d = new Date(seconds * 1000);
    return d.getFullYear() + "." + two(d.getMonth() + 1) + "." + two(d.getDate()) + ". " +
      two(d.getHours()) + ":" + two(d.getMinutes());
  }
  function element(tag, text, className) {
    const made = document.createElement(tag);
    if (text !== undefined)
      made.textContent = text;
    if (className)
      made.className = className;
    return made;
  }
  let rights = { allowed: false, askName: false };
  function say(text) {
    const note = document.getElementById("alarms-note");
    if (note)
      note.textContent = text;
  }
  async function send(method, url, body) {
    const field = document.getElementById("alarms-name");
    if (rights.askName && body) {
      const name = field ? field.value.trim() : "";
      if (!name) {
        say("Adja meg a nevét a nyugtázáshoz és a némításhoz.");
        return false;
      }
      body.name = name;
    }
    const init = { method: method, cache: "no-store", credentials: "same-origin", headers: {} };
    if (body) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(body);
    }
    try {
      const answer = await fetch(url, init);
      if (!answer.ok) {
        const state = await answer.json().catch(() => null);
        say(state && state.error ? state.error.message : "A kérés nem sikerült (" + answer.status + ").");
        return false;
      }
      say("");
      return true;
    } catch (error) {
      say("A program nem érhető el.");
      return false;
    }
  }
  function comment() {
    const field = document.getElementById("alarms-comment");
    const text = field ? field.value.trim() : "";
    if (field)
      field.value = "";
    return text;
  }
  let lastShown = null;
  async function refresh() {
    const list = document.getElementById("alarms-list");
    if (!list)
      return;
    let state;
    try {
      const answer = await fetch("/api/v1/alarms", { cache: "no-store", credentials: "same-origin" });
      if (!answer.ok)
        return;
      state = await answer.json();
    } catch (error) {
      return;
    }
    // Rebuilt only when something changed: a list redrawn under the
    // pointer would lose the click (and the keyboard its focus) every few
    // seconds.
    const shown = JSON.stringify([state.actions, state.alarms, state.silences]);
    if (shown === lastShown)
      return;
    lastShown = shown;
    rights = state.actions;
    document.getElementById("alarms-who").hidden = !rights.allowed;
    document.getElementById("alarms-name-label").hidden = !rights.askName;
    document.getElementById("silence-form").hidden = !rights.allowed;
    document.getElementById("alarms-off").hidden = rights.allowed;
    list.replaceChildren();
    for (const alarm of state.alarms) {
      const item = element("li", alarm.line + (alarm.silenced ? " (némítva)" : ""), "alarm-" + alarm.level);
      if (rights.allowed && !alarm.acknowledged) {
        const button = element("button", "Nyugtázás");
        button.type = "button";
        button.dataset.alarm = alarm.id;
        button.addEventListener("click", async () => {
          button.disabled = true;
          if (await send("POST", "/api/v1/alarms/" + encodeURIComponent(alarm.id) + "/ack", { comment: comment() }))
            refresh();
          button.disabled = false;
        });
        item.append(" ", button);
      }
      list.appendChild(item);
    }
    document.getElementById("alarms-empty").hidden = state.alarms.length > 0;
    const silences = document.getElementById("silences-list");
    silences.replaceChildren();
    for (const silence of state.silences) {
      const device = silence.device === "all" ? "minden eszköz" : (silence.device + ". " + (silence.address || ""));
      const item = element("li", "Némítva: " + device + " – " + timeText(silence.until) + "-ig" +
        (silence.reason ? ", " + silence.reason : "") + (silence.who ? " (" + silence.who + ")" : ""));
      if (rights.allowed && silence.device !== null) {
        const button = element("button", "Némítás vége");
        button.type = "button";
        button.addEventListener("click", async () => {
          if (await send("DELETE", "/api/v1/silences/" + encodeURIComponent(silence.device)))
            refresh();
        });
        item.append(" ", button);
      }
      silences.appendChild(item);
    }
  }
  document.addEventListener("DOMContentLoaded", () => {
    const form = document.getElementById("silence-form");
    if (form) {
      const devices = document.getElementById("chart-device");
      const choice = document.getElementById("silence-device");
      for (const option of devices ? devices.options : [])
        choice.appendChild(element("option", option.textContent)).value = option.value;
      form.addEventListener("submit", async (event) => {
        event.preventDefault();
        const body = {
          device: choice.value,
          duration: document.getElementById("silence-length").value,
          reason: document.getElementById("silence-reason").value.trim(),
        };
        if (await send("POST", "/api/v1/silences", body)) {
          document.getElementById("silence-reason").value = "";
          refresh();
        }
      });
    }
    refresh();
    setInterval(refresh, 5000);
  });
})();
