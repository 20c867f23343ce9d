// The status page kept up to date: /api/v1/devices every two seconds, the
// countdown between, and the chart of the chosen device. Every text goes in
// as text (textContent), never as markup.
"use strict";

// Scripts run: the cards may stand in for the table on a narrow screen.
document.documentElement.classList.add("js");

(function () {
  const refreshMs = 2000;
  const colours = ["#c0392b", "#2471a3", "#1e8449", "#b9770e", "#7d3c98", "#117a65"];
  let secondsLeft = null;
  let lastPollSeen = null;
  let plot = null;
  let chartKey = "";
  let chartSpan = [0, 1];
  // The alarm limits of the chart's series, as the history last gave them.
  let chartLimits = [];

  const byId = (id) => document.getElementById(id);

  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  function showConnection(text) {
    const line = byId("connection");
    setText(line, text || "");
    line.hidden = !text;
  }

  function fillRow(row, tag, cells) {
    while (row.children.length > cells.length) row.lastElementChild.remove();
    cells.forEach((cell, i) => {
      let element = row.children[i];
      if (!element) {
        element = document.createElement(tag);
        row.appendChild(element);
      }
      setText(element, cell.text);
      // A cell cut short by the column's width shows its whole text on hover.
      const tip = cell.text.trim();
      if (element.title !== tip) element.title = tip;
      const kind = cell.kind || "heading";
      if (element.className !== kind) element.className = kind;
    });
  }

  function renderGrid(state) {
    const head = byId("grid").tHead.rows[0];
    fillRow(head, "th", state.headings.map((text) => ({ text: text, kind: "heading" })));
    const body = byId("grid").tBodies[0];
    while (body.rows.length > state.devices.length) body.lastElementChild.remove();
    state.devices.forEach((device, i) => {
      let row = body.rows[i];
      if (!row) row = body.insertRow();
      row.dataset.line = String(device.line);
      fillRow(row, "td", device.cells);
    });
  }

  // A reading's alarm level as the class that colours it: the API gives
  // "high"/"low" for an alarm, or the level spelt out ("warning-high").
  function levelClass(alarm) {
    if (!alarm) return "normal";
    if (alarm === "high" || alarm === "low") return "alarm-" + alarm;
    const spelt = /^(alarm|critical|warning)-(high|low)$/.exec(alarm);
    if (!spelt) return "normal";
    return (spelt[1] === "warning" ? "warning-" : "alarm-") + spelt[2];
  }

  // How bad a device is, worst first: an alarm, silent, a warning, well.
  function badness(device) {
    const levels = device.readings.map((r) => levelClass(r.alarm));
    if (levels.some((l) => l.startsWith("alarm-"))) return 0;
    if (device.answering === false) return 1;
    if (levels.some((l) => l.startsWith("warning-"))) return 2;
    return 3;
  }

  function valueText(reading) {
    if (reading.value === null || reading.value === undefined) return "---";
    return reading.value.toFixed(1).replace(".", ",") + " " + reading.unit;
  }

  function element(tag, className, text) {
    const made = document.createElement(tag);
    if (className) made.className = className;
    if (text !== undefined) made.textContent = text;
    return made;
  }

  // One card per device for a narrow screen: its name and state on top,
  // then each sensor's name and value in its level's colour.
  function deviceCard(device) {
    const card = element("article", "card");
    card.dataset.line = String(device.line);
    const stateCell = device.cells[device.cells.length - 1] || { text: "", kind: "normal" };
    const head = element("header", "card-head");
    const name = (device.cells[0] && device.cells[0].text.trim()) || device.host;
    head.appendChild(element("span", "card-name", name));
    const stateText = device.answering === null ? "várakozik" : stateCell.text.trim();
    head.appendChild(element("span", "card-state " + (stateCell.kind || "normal"), stateText));
    card.appendChild(head);
    if (device.place) card.appendChild(element("p", "card-note", "Hely: " + device.place));
    if (device.answering === false) {
      card.classList.add("card-silent");
      card.appendChild(element("p", "card-note", "Nem válaszol (" + device.line + ". sor, " + device.host + ")"));
    }
    if (device.readings.length > 0) {
      const list = element("ul", "card-readings");
      for (const reading of device.readings) {
        const item = element("li", "reading");
        item.appendChild(element("span", "reading-name", reading.name || reading.sensor + ". érzékelő"));
        item.appendChild(element("span", "reading-value " + levelClass(reading.alarm), valueText(reading)));
        list.appendChild(item);
      }
      card.appendChild(list);
    }
    return card;
  }

  function renderCards(state) {
    const list = byId("card-list");
    if (!list) return;
    let devices = state.devices.slice();
    if (byId("worst-first").checked)
      devices.sort((a, b) => badness(a) - badness(b) || a.line - b.line);
    list.replaceChildren(...devices.map(deviceCard));
  }

  let lastState = null;

  function renderDeviceChoice(state) {
    const select = byId("chart-device");
    const chosen = select.value;
    while (select.options.length > state.devices.length) select.remove(select.options.length - 1);
    state.devices.forEach((device, i) => {
      let option = select.options[i];
      if (!option) {
        option = document.createElement("option");
        select.appendChild(option);
      }
      option.value = String(device.line);
      setText(option, device.line + ". " + (device.localName || (device.answering ? device.name : device.host)));
    });
    if (chosen && [...select.options].some((o) => o.value === chosen)) select.value = chosen;
  }

  function renderCountdown() {
    const element = byId("countdown");
    if (secondsLeft === null) setText(element, "Lekérdezés folyamatban…");
    else setText(element, "Következő lekérdezés: " + Math.max(0, secondsLeft) + " mp múlva");
  }

  async function refresh() {
    try {
      const answer = await fetch("/api/v1/devices", { cache: "no-store", credentials: "same-origin" });
      if (!answer.ok) throw new Error(String(answer.status));
      const state = await answer.json();
      showConnection("");
      renderGrid(state);
      lastState = state;
      renderCards(state);
      renderDeviceChoice(state);
      setText(byId("last-poll"), state.lastPollText);
      secondsLeft = state.polling ? null : state.secondsToNextPoll;
      renderCountdown();
      if (state.lastPoll !== lastPollSeen) {
        lastPollSeen = state.lastPoll;
        drawChart(false);
      }
    } catch (error) {
      showConnection("A kapcsolat a programmal megszakadt; újrapróbálás…");
    }
  }

  const two = (n) => String(n).padStart(2, "0");
  function dayText(d) { return d.getFullYear() + "." + two(d.getMonth() + 1) + "." + two(d.getDate()) + "."; }
  function timeText(d) { return two(d.getHours()) + ":" + two(d.getMinutes()); }
  // The time axis in the program's own form: hours, and the day where it changes.
  function timeTicks(u, ticks) {
    let lastDay = "";
    const seconds = ticks.length > 1 && ticks[1] - ticks[0] < 60;
    return ticks.map((t) => {
      const d = new Date(t * 1000);
      const day = dayText(d);
      const clock = seconds ? timeText(d) + ":" + two(d.getSeconds()) : timeText(d);
      const text = day !== lastDay ? clock + "\n" + day : clock;
      lastDay = day;
      return text;
    });
  }

  function unitLabel(series) {
    return series.unit === "%" ? "%" : "°C";
  }

  // A time for a datetime-local field: local time to the minute.
  function fieldTime(seconds) {
    const d = new Date(seconds * 1000);
    return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + "T" +
      two(d.getHours()) + ":" + two(d.getMinutes());
  }

  // The chosen period in seconds since the epoch: the last hour, day... up
  // to now, or the one given; null when the given one is not a period.
  function chosenSpan() {
    const choice = byId("chart-range").value;
    if (choice !== "custom") {
      const to = Math.floor(Date.now() / 1000);
      return [to - Number(choice), to];
    }
    // A datetime-local value without an offset is the browser's local time.
    const from = Date.parse(byId("chart-from").value);
    const to = Date.parse(byId("chart-to").value);
    if (isNaN(from) || isNaN(to) || from >= to) return null;
    return [Math.floor(from / 1000), Math.floor(to / 1000)];
  }

  function rangeChosen() {
    const custom = byId("chart-range").value === "custom";
    const fields = byId("chart-custom");
    if (custom && fields.hidden) {
      // Starts as the last 24 hours, to be changed from there.
      const now = Math.floor(Date.now() / 1000);
      if (!byId("chart-from").value) byId("chart-from").value = fieldTime(now - 86400);
      if (!byId("chart-to").value) byId("chart-to").value = fieldTime(now + 60);
    }
    fields.hidden = !custom;
    drawChart(true);
  }

  // The bounds of the chart's lines: [series index, value, critical].
  function chartBounds(unit) {
    const bounds = [];
    chartLimits.forEach((limits, i) => {
      if (!limits || (unit !== undefined && limits.unit !== unit)) return;
      for (const level of ["critical", "warning"]) {
        const levelBounds = limits[level] || {};
        for (const side of ["low", "high"]) {
          if (typeof levelBounds[side] === "number") bounds.push([i, levelBounds[side], level === "critical"]);
        }
      }
    });
    return bounds;
  }

  // A value axis that reaches to the bounds of its lines.
  function valueRange(unit) {
    return (u, min, max) => {
      let low = min;
      let high = max;
      for (const [, value] of chartBounds(unit)) {
        low = low === null || !isFinite(low) ? value : Math.min(low, value);
        high = high === null || !isFinite(high) ? value : Math.max(high, value);
      }
      if (low === null || high === null || !isFinite(low) || !isFinite(high)) return [0, 30];
      return uPlot.rangeNum(low, high, 0.1, true);
    };
  }

  // Each bound a thin line across the plot in its line's colour: dashed
  // for the alarm's, dotted for the warning's.
  function drawBounds(u) {
    const ratio = window.devicePixelRatio || 1;
    const ctx = u.ctx;
    let drawn = 0;
    for (const [i, value, critical] of chartBounds()) {
      const y = Math.round(u.valToPos(value, chartLimits[i].unit, true));
      if (y < u.bbox.top || y > u.bbox.top + u.bbox.height) continue;
      ctx.save();
      ctx.strokeStyle = colours[i % colours.length];
      ctx.lineWidth = ratio;
      ctx.setLineDash(critical ? [6 * ratio, 4 * ratio] : [2 * ratio, 3 * ratio]);
      ctx.beginPath();
      ctx.moveTo(u.bbox.left, y);
      ctx.lineTo(u.bbox.left + u.bbox.width, y);
      ctx.stroke();
      ctx.restore();
      drawn += 1;
    }
    u.root.parentNode.dataset.bounds = String(drawn);
  }

  async function drawChart(force) {
    const target = byId("chart");
    const line = byId("chart-device").value;
    if (!line || typeof uPlot === "undefined") return;
    const span = chosenSpan();
    if (!span) {
      setText(byId("chart-note"), "Adjon meg kezdő és záró időpontot; a kezdő legyen a korábbi.");
      return;
    }
    const from = span[0];
    const to = span[1];
    const range = byId("chart-range").value === "custom" ? from + "-" + to : String(to - from);
    // As wide as the page has room for, never wider: a phone scrolls no
    // chart sideways.
    const width = Math.max(200, Math.floor(target.clientWidth || document.body.clientWidth - 16));
    const narrow = width < 500;
    const url = "/api/v1/devices/" + encodeURIComponent(line) + "/history?from=" + from + "&to=" + to +
      "&columns=" + width;
    let history;
    try {
      const answer = await fetch(url, { cache: "no-store", credentials: "same-origin" });
      if (!answer.ok) throw new Error(String(answer.status));
      history = await answer.json();
    } catch (error) {
      setText(byId("chart-note"), "A grafikon adatai nem érhetők el.");
      return;
    }
    const key = line + "/" + range + "/" + width + "/" + history.series.map((s) => s.unit + s.name).join("|");
    // Since the first reading when that is later than the period's start:
    // a program started an hour ago draws its hour across the whole width.
    // A given period is drawn as given.
    const custom = byId("chart-range").value === "custom";
    chartSpan = [history.times.length > 0 && !custom ? Math.max(from, Math.floor(history.times[0])) : from, to];
    if (chartSpan[1] - chartSpan[0] < 60) chartSpan[0] = to - 60;
    chartLimits = history.series.map((s) => (s.limits ? Object.assign({ unit: unitLabel(s) }, s.limits) : null));
    const data = [history.times].concat(history.series.map((s) => s.values));
    const units = [...new Set(history.series.map(unitLabel))];
    if (!plot || key !== chartKey || force) {
      if (plot) plot.destroy();
      plot = null;
      chartKey = key;
      // Room between the time labels ("03:15:50" with its day below).
      const axes = [{ values: timeTicks, size: 50, space: 80 }].concat(units.map((unit, i) => ({
        scale: unit,
        side: i === 0 ? 3 : 1,
        grid: { show: i === 0 },
        values: (u, ticks) => ticks.map((t) => t + " " + unit),
        size: narrow ? 52 : 70,
      })));
      const series = [{
        label: "Idő",
        value: (u, t) => (t === null || t === undefined ? "–" :
          dayText(new Date(t * 1000)) + " " + timeText(new Date(t * 1000))),
      }].concat(history.series.map((s, i) => ({
        label: s.sensor + ". " + s.name,
        scale: unitLabel(s),
        stroke: colours[i % colours.length],
        width: 1.5,
        spanGaps: false,
        value: (u, v) => (v === null || v === undefined ? "–" : v.toFixed(1) + " " + unitLabel(s)),
      })));
      const scales = { x: { time: true, range: () => chartSpan } };
      units.forEach((unit) => { scales[unit] = { auto: true, range: valueRange(unit) }; });
      plot = new uPlot({ width: width, height: Math.min(320, Math.max(220, Math.round(width * 0.5))),
        scales: scales, axes: axes, series: series, hooks: { draw: [drawBounds] } }, data, target);
    } else {
      plot.setData(data);
    }
    const points = history.times.length;
    target.dataset.points = String(points);
    const notes = [points === 0 ? "Ebben az időszakban nincs mért érték." :
      history.reduced ? "Képpontoszloponként a legkisebb és a legnagyobb érték." : ""];
    const kinds = new Set(chartBounds().map(([, , critical]) => critical));
    if (kinds.has(true)) notes.push("Szaggatott vonal: riasztási határ.");
    if (kinds.has(false)) notes.push("Pontozott vonal: figyelmeztetési határ.");
    setText(byId("chart-note"), notes.filter((note) => note).join(" "));
  }

  function tick() {
    if (secondsLeft !== null && secondsLeft > 0) secondsLeft -= 1;
    renderCountdown();
  }

  document.addEventListener("DOMContentLoaded", () => {
    const initial = byId("countdown").dataset.seconds;
    secondsLeft = initial === undefined || Number(initial) < 0 ? null : Number(initial);
    const worstFirst = byId("worst-first");
    try { worstFirst.checked = localStorage.getItem("dravon5.worstFirst") === "1"; } catch (error) { /* none kept */ }
    worstFirst.addEventListener("change", () => {
      try { localStorage.setItem("dravon5.worstFirst", worstFirst.checked ? "1" : "0"); } catch (error) { /* kept for now only */ }
      if (lastState) renderCards(lastState);
    });
    byId("chart-device").addEventListener("change", () => drawChart(true));
    byId("chart-range").addEventListener("change", rangeChosen);
    byId("chart-from").addEventListener("change", () => drawChart(true));
    byId("chart-to").addEventListener("change", () => drawChart(true));
    let resizeTimer = 0;
    window.addEventListener("resize", () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => drawChart(true), 300);
    });
    setInterval(tick, 1000);
    setInterval(refresh, refreshMs);
    refresh();
  });
})();
