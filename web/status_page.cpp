/*
 * Builds the status page as one HTML document from a StatusBoard, with the grid already filled in,
 * so it can be read without scripts. The board is read once from top to bottom: title and poll
 * line, headings, a table row for each device, then the choices of the chart's device list. The
 * chart, cards, alarms and events go out as empty containers. Texts taken from the board are
 * escaped before they are put into the markup. The last poll and countdown texts are functions of
 * their own, so that other output can use the same wording.
 */
#include "web/status_page.h"

#include "web/web_text.h"

namespace {

QString Cell(const char* tag, const GridRow& row, std::size_t column, bool heading)
{
    // The title: a text the column cuts short is read whole on hover.
    const QString shown = HtmlEscaped(ShownText(row.texts[column]));
    // The four texts are given to one arg call, which fills all the places in a single pass: a
    // "%1" inside a device's text stays as it is, where chained calls could replace it. The title
    // takes the text without the blanks at its ends, the cell keeps them.
    return QStringLiteral("<%1 class=\"%2\" title=\"%4\">%3</%1>")
        .arg(QLatin1String(tag), QLatin1String(CellKindName(row, column, heading)), shown, shown.trimmed());
}

QString DeviceOption(int line, const StatusBoard::Device& device)
{
    // The host stands in until the device has answered, and again while it is silent, since its
    // name is then only a placeholder.
    const Text& label = device.answering.value_or(false) ? device.name : device.host;
    // The label is filled in last, so a percent sign and digit in a device's name are not taken
    // for a place still to be filled.
    return QStringLiteral("<option value=\"%1\">%1. %2</option>").arg(line).arg(HtmlEscaped(ShownText(label)));
}

}  // namespace

QString LastPollText(const QDateTime& at)
{
    // An invalid time means that no poll has ended yet; formatting it would leave the line without
    // a date.
    if (!at.isValid())
        return QStringLiteral("Utolsó lekérdezés: még nem volt");
    return QStringLiteral("Utolsó lekérdezés: %1").arg(at.toString(QStringLiteral("yyyy.MM.dd. HH:mm:ss")));
}

QString CountdownText(bool polling, qint64 secondsLeft)
{
    // During a poll secondsLeft is not looked at, so it may hold any number.
    if (polling)
        return QStringLiteral("Lekérdezés folyamatban…");
    return QStringLiteral("Következő lekérdezés: %1 mp múlva").arg(secondsLeft);
}

QString PageTitle(const QString& monitorName)
{
    // The name first: a tab or a bookmark among several rooms' pages is
    // told apart by its beginning.
    if (monitorName.isEmpty())
        return QStringLiteral("Dravon5 checker");
    // The result is plain text: the name is not escaped here, so whoever puts it into HTML has to
    // do that.
    return monitorName + QStringLiteral(" – Dravon5 checker");
}

QByteArray StatusPageHtml(const StatusBoard& board)
{
    QString html;
    // Room set aside at the start spares repeated copying as the page is put together; a longer
    // page still grows past it.
    html.reserve(16 * 1024);
    // The single arg fills both places of %1, the title and the heading. The refresh stands in
    // noscript, so only a browser without scripts reloads the page. Deferred scripts run in the
    // order they are listed, once the document is parsed: uPlot is there before status.js, and the
    // whole page before both.
    html += QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"hu\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>%1</title>\n"
        "<noscript><meta http-equiv=\"refresh\" content=\"30\"></noscript>\n"
        "<link rel=\"icon\" href=\"/assets/icon.svg\" type=\"image/svg+xml\">\n"
        "<link rel=\"stylesheet\" href=\"/assets/uPlot.min.css\">\n"
        "<link rel=\"stylesheet\" href=\"/assets/status.css\">\n"
        "<script src=\"/assets/uPlot.iife.min.js\" defer></script>\n"
        "<script src=\"/assets/status.js\" defer></script>\n"
        "<script src=\"/assets/events.js\" defer></script>\n"
        "<script src=\"/assets/alarms.js\" defer></script>\n"
        "</head>\n<body>\n<header>\n<h1>%1</h1>\n<p class=\"poll-line\">")
                .arg(HtmlEscaped(PageTitle(board.monitorName())));
    // The countdown is given twice: as text to read and as a number in data-seconds. During a poll
    // the number is -1, which marks that nothing is being counted down; with 42 seconds left it is
    // 42.
    html += QStringLiteral("<span id=\"last-poll\">%1</span> <span id=\"countdown\" data-seconds=\"%2\">%3</span>")
                .arg(HtmlEscaped(LastPollText(board.lastPollAt())))
                .arg(board.polling() ? -1 : board.secondsLeft())
                .arg(HtmlEscaped(CountdownText(board.polling(), board.secondsLeft())));
    html += QStringLiteral("</p>\n<p id=\"connection\" class=\"connection\" hidden></p>\n</header>\n<main>\n"
                           "<div class=\"grid-wrap\">\n<table id=\"grid\">\n<thead><tr>");
    for (std::size_t column = 0; column < GridColumns; ++column)
        html += Cell("th", board.headings(), column, true);
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    int line = 0;
    for (const StatusBoard::Device& device : board.devices()) {
        // Rows are numbered from 1 in board order, the same line numbers as in the JSON, so a row
        // and its device object can be matched.
        html += QStringLiteral("<tr data-line=\"%1\">").arg(++line);
        for (std::size_t column = 0; column < GridColumns; ++column)
            html += Cell("td", device.row, column, false);
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</tbody>\n</table>\n</div>\n"
                           "<section id=\"cards\" class=\"cards\" aria-label=\"Eszközök\">\n"
                           "<p class=\"card-order\"><label><input type=\"checkbox\" id=\"worst-first\"> "
                           "A legrosszabb állapotú elöl</label></p>\n<div id=\"card-list\"></div>\n</section>\n"
                           "<section class=\"chart-section\">\n<h2>Grafikon</h2>\n<p class=\"chart-choice\">"
                           "<label>Eszköz: <select id=\"chart-device\">");
    // Counting starts again so that an option's value equals the data-line of the same device's
    // row.
    line = 0;
    for (const StatusBoard::Device& device : board.devices())
        html += DeviceOption(++line, device);
    // This literal goes through no arg call, so nothing in it is replaced. The values of the
    // chart's range are seconds, 604800 being 7 times 86400, except "custom", which belongs to the
    // two date fields; the lengths of a silence are a number with a unit, such as 30m or 1d. The
    // noscript text tells the reader that the page reloads every half minute, so it has to change
    // together with the 30 seconds of the refresh in the head.
    html += QStringLiteral(
        "</select></label> <label>Időszak: <select id=\"chart-range\">"
        "<option value=\"3600\">1 óra</option><option value=\"21600\">6 óra</option>"
        "<option value=\"86400\" selected>24 óra</option><option value=\"604800\">7 nap</option>"
        "<option value=\"2592000\">30 nap</option><option value=\"31536000\">1 év</option>"
        "<option value=\"custom\">Megadott…</option></select></label> "
        "<span id=\"chart-custom\" hidden><label>Ettől: <input type=\"datetime-local\" id=\"chart-from\"></label> "
        "<label>Eddig: <input type=\"datetime-local\" id=\"chart-to\"></label></span></p>\n"
        "<div id=\"chart\" class=\"chart\"></div>\n<p id=\"chart-note\" class=\"chart-note\"></p>\n"
        "<noscript><p>A grafikonhoz és az önfrissítéshez JavaScript kell; a lap fél percenként újratöltődik.</p>"
        "</noscript>\n</section>\n"
        "<section class=\"alarms-section\">\n<h2>Riasztások</h2>\n"
        "<ul id=\"alarms-list\"></ul>\n<p id=\"alarms-empty\">Nincs nyitott riasztás.</p>\n"
        "<p id=\"alarms-who\" hidden><label id=\"alarms-name-label\" hidden>Név: "
        "<input id=\"alarms-name\" maxlength=\"100\" autocomplete=\"name\"></label> "
        "<label>Megjegyzés a nyugtázáshoz: <input id=\"alarms-comment\" maxlength=\"500\"></label></p>\n"
        "<ul id=\"silences-list\"></ul>\n"
        "<form id=\"silence-form\" hidden><label>Némítás: <select id=\"silence-device\">"
        "<option value=\"all\">minden eszköz</option></select></label> "
        "<label>Időtartam: <select id=\"silence-length\"><option value=\"30m\">30 perc</option>"
        "<option value=\"1h\">1 óra</option><option value=\"2h\" selected>2 óra</option>"
        "<option value=\"4h\">4 óra</option><option value=\"8h\">8 óra</option>"
        "<option value=\"1d\">1 nap</option></select></label> "
        "<label>Ok: <input id=\"silence-reason\" maxlength=\"500\" placeholder=\"karbantartás\"></label> "
        "<button type=\"submit\">Némítás</button></form>\n"
        "<p id=\"alarms-off\" class=\"chart-note\">Nyugtázni és némítani innen jelszóval (--web-config) lehet, "
        "vagy jelszó nélkül, ha a lap csak a helyi gépen (127.0.0.1) érhető el.</p>\n"
        "<p id=\"alarms-note\" class=\"connection-note\" role=\"status\"></p>\n"
        "</section>\n"
        "<section class=\"events-section\">\n<h2>Legutóbbi események</h2>\n"
        "<table id=\"events\"><thead><tr><th>Idő</th><th>Esemény</th><th>Eszköz</th><th>Részletek</th></tr></thead>"
        "<tbody id=\"events-body\"></tbody></table>\n<p id=\"events-empty\">Nincs esemény az elmúlt 30 napból.</p>\n"
        "</section>\n</main>\n</body>\n</html>\n");
    // The bytes have to be UTF-8, as the charset in the head declares; the Hungarian letters would
    // be misread otherwise.
    return html.toUtf8();
}
