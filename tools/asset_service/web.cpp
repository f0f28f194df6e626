/*
 * Answers the HTTP side of the service: the sign-in query, the library page, its preview images
 * and the page's Import button. answerHttp records a request and picks a handler by path, and the
 * handlers build their answers from the shared Hub. An import sends a message to an importer's
 * stream, delayed until a needed download is due to end, and then redirects to the library page,
 * whose query says what to report. Items can also be dragged from the page, carrying the JSON that
 * dragText writes.
 */
#include "tools/asset_service/web.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/text_escape.h"
#include "tools/asset_service/hub.h"

namespace kxasset {

namespace {

// Used for element text and for attribute values alike, so the style has to cover quotes as well
// as markup.
std::string htmlEscape(const std::string& text) {
    std::string out;
    kxos::appendEscaped(out, text, kxos::EscapeStyle::kMarkupAndApostrophe);
    return out;
}

// Escapes only the inside of a JSON string; the caller writes the quotes around it.
std::string jsonEscape(const std::string& text) {
    std::string out;
    kxos::appendEscaped(out, text, kxos::EscapeStyle::kJson);
    return out;
}

// The match is exact and case-sensitive, so an empty value or "True" counts as off. Browsers send
// "on" for a ticked box that has no value of its own.
bool flag(const std::string& value) { return value == "1" || value == "true" || value == "on"; }

// Escapes the title but inserts the body as it is, because the body is markup. Callers must escape
// the text they put into it.
HttpResponse page(int status, const std::string& title, const std::string& body) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    // The listing looks for the closing head and body tags in this text to insert its style and
    // script, so both must stay.
    r.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
             "</title></head><body>" + body + "</body></html>\n";
    return r;
}

HttpResponse userInfo(Hub& hub) {
    const control::Behaviour behaviour = hub.behaviour();
    const Settings& settings = hub.catalogue().settings;
    control::UserInfoAnswer mode = behaviour.user_info();
    // Catalogue mode leaves the choice to the settings: "login" gives the login URL, "other" the
    // other body, and anything else counts as signed in. The switch below then sees a concrete
    // mode.
    if (mode == control::USER_INFO_CATALOGUE)
        mode = settings.userInfoAnswer == "login"   ? control::USER_INFO_LOGIN_URL
               : settings.userInfoAnswer == "other" ? control::USER_INFO_OTHER_BODY
                                                    : control::USER_INFO_SIGNED_IN;
    HttpResponse r;
    switch (mode) {
        case control::USER_INFO_NO_ANSWER:
            r.noAnswer = true;
            // Runs the whole decision again when called, so a behaviour changed in the meantime
            // takes effect. It captures the hub by reference, so the hub must outlive the
            // response.
            r.askAgain = [&hub] { return userInfo(hub); };
            return r;
        case control::USER_INFO_LOGIN_URL:
            r.status = 401;
            // A body given by the behaviour comes before the settings' login URL.
            r.body = !behaviour.user_info_body().empty() ? behaviour.user_info_body() : settings.loginUrl;
            return r;
        case control::USER_INFO_OTHER_BODY:
            r.status = 401;
            // The first non-empty text wins: the behaviour's body, then the settings' body, then a
            // fixed sentence, so this answer is never empty.
            r.body = !behaviour.user_info_body().empty() ? behaviour.user_info_body()
                     : !settings.otherBody.empty()       ? settings.otherBody
                                                         : "not signed in";
            return r;
        // Reached for the signed-in mode and for any value without a case of its own.
        default:
            r.contentType = "application/json";
            r.body =
                "{\"signedIn\":true,\"user\":{\"id\":\"local\",\"firstName\":\"Local\",\"lastName\":\"User\"}}";
            return r;
    }
}

// The prefix has 9 characters and the suffix 4, so the id is what remains after 13:
// "/preview/ab.png" has 15 and gives "ab". The path must start with the prefix, as substr throws
// when the start lies past the end; answerHttp checks that before calling.
HttpResponse preview(Hub& hub, const std::string& path) {
    // /preview/<package id>.png
    const std::string id = path.substr(9, path.size() >= 13 ? path.size() - 13 : 0);
    const Package* package = hub.catalogue().find(id);
    std::string file;
    // The order of the tests matters: the package is known to be non-null before its preview is
    // read, and the path is known to be long enough before its last four characters are compared.
    if (!package || path.size() < 13 || path.compare(path.size() - 4, 4, ".png") != 0 ||
        package->preview.empty() || !resolveToken(*package->revision(0), package->preview, file))
        return page(404, "Not found", "<p>No preview.</p>");
    // The response carries its body as one string, so the whole image is read into memory first.
    std::ifstream in(file, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    HttpResponse r;
    r.contentType = "image/png";
    r.body = data.str();
    return r;
}

std::string availabilityText(Hub& hub, const Package& package) {
    uint32_t done = 0, total = 0;
    // A running download is asked for first, so its percentage is shown in place of the status.
    // The 64-bit cast keeps done * 100 from overflowing, and a total of 0 shows 0% instead of
    // dividing by it. For example, 1 of 3 shows 33%.
    if (hub.progress(package, done, total))
        return "Downloading " + std::to_string(total ? uint64_t(done) * 100 / total : 0) + "%";
    switch (hub.availability(package)) {
        case content::v1beta2::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT:
            return "Downloaded";
        case content::v1beta2::Package::PACKAGE_AVAILABILITY_STATUS_UNABLE_TO_DOWNLOAD:
            return "Download failed";
        default:
            // Adding half a million rounds to the nearest megabyte: 1,499,999 bytes show as 1 MB
            // and 1,500,000 as 2 MB.
            return "Not downloaded (" + std::to_string((package.size + 500000) / 1000000) + " MB)";
    }
}

// The importer the page's buttons address: the named one, else the latest registration.
const Hub::Stream* pageTarget(const std::vector<Hub::Stream>& importers, const std::string& importerId) {
    const Hub::Stream* target = nullptr;
    // There is no break, so the last match wins; with an empty id every stream matches and the
    // last in the list is taken. An id that matches none leaves null, not some other importer.
    for (const Hub::Stream& s : importers)
        if (importerId.empty() || s.importerId == importerId) target = &s;
    // Points into the caller's vector, which must stay alive and unchanged while the target is
    // used.
    return target;
}

// Inserted by the listing only, and its class names must match those in the markup built there.
const char* kStyle = R"(<style>
body { font-family: "DejaVu Sans", sans-serif; margin: 24px; background: #f4f4f2; color: #222; }
h1 { font-size: 22px; margin: 0 0 4px; }
.status { color: #555; margin-bottom: 16px; }
.options { margin-bottom: 16px; }
.grid { display: flex; flex-wrap: wrap; gap: 16px; }
.package { background: #fff; border: 1px solid #ccc; border-radius: 6px; width: 210px; padding: 10px; cursor: grab; }
.package img { width: 96px; height: 96px; image-rendering: pixelated; border: 1px solid #ddd; display: block; margin-bottom: 6px; }
.package .name { font-weight: bold; }
.package .tags, .package .id { font-size: 11px; color: #666; word-break: break-all; }
.package .availability { font-size: 12px; color: #456; margin-top: 4px; }
.package button { margin-top: 8px; padding: 4px 14px; }
.notice { background: #e6f2e6; border: 1px solid #9c9; padding: 6px 10px; margin-bottom: 12px; }
.error { background: #f6e3e3; border: 1px solid #c99; padding: 6px 10px; margin-bottom: 12px; }
</style>
)";

// Folds the option boxes into the drag text of every item and into every Import form.
const char* kScript = R"(<script>
function assetText(item) {
  return JSON.stringify({id: item.dataset.id, type: "astrel-asset", name: item.dataset.name,
    revision: Number(item.dataset.revision),
    options: {triplanarMapping: document.getElementById("triplanar").checked,
              realWorldScale: document.getElementById("realworld").checked}});
}
document.querySelectorAll(".package").forEach(function (item) {
  item.addEventListener("dragstart", function (event) {
    item.dataset.drag = assetText(item);
    event.dataTransfer.setData("text/plain", item.dataset.drag);
    event.dataTransfer.effectAllowed = "copy";
  });
  item.querySelector("form").addEventListener("submit", function () {
    item.querySelector("[name=triplanar_mapping]").value = document.getElementById("triplanar").checked ? "1" : "0";
    item.querySelector("[name=real_world_scale]").value = document.getElementById("realworld").checked ? "1" : "0";
  });
});
</script>
)";

HttpResponse listing(Hub& hub, const HttpRequest& request) {
    // Kept for the Import forms below, so the button addresses the same importer as the page was
    // opened for.
    const std::string importerId = formValue(request.query, "importer_id");
    // Held in a local variable because the target points into it.
    const std::vector<Hub::Stream> importers = hub.importers();
    const Hub::Stream* target = pageTarget(importers, importerId);
    std::string body =
        "<h1>" +
        htmlEscape(hub.catalogue().settings.name.empty() ? "Asset library" : hub.catalogue().settings.name) +
        "</h1>\n<div class=\"status\">";
    body += target ? "Importing into " + htmlEscape(target->name) + " (process " +
                         std::to_string(target->processId) + ")"
                   : std::string("No importer is connected");
    body += "</div>\n";
    // A missing or unknown id finds no package, so the page simply shows no notice.
    const std::string imported = formValue(request.query, "imported");
    if (const Package* p = hub.catalogue().find(imported))
        body += "<div class=\"notice\">Sent " + htmlEscape(p->name) + " to the importer.</div>\n";
    // The page the Import button led to is shown again later: it says how the download went.
    if (const Package* p = hub.catalogue().find(formValue(request.query, "downloading"))) {
        uint32_t done = 0, total = 0;
        const bool downloading = hub.progress(*p, done, total);
        const auto status = hub.availability(*p);
        // Both outcomes require that no download is running. Whatever is neither failed nor ready
        // is reported as still downloading.
        if (!downloading &&
            status == content::v1beta2::Package::PACKAGE_AVAILABILITY_STATUS_UNABLE_TO_DOWNLOAD)
            body += "<div class=\"error\">The download of " + htmlEscape(p->name) +
                    " failed; nothing was sent to the importer.</div>\n";
        else if (!downloading &&
                 status == content::v1beta2::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT)
            body += "<div class=\"notice\">Downloaded " + htmlEscape(p->name) +
                    " and sent it to the importer.</div>\n";
        else
            body += "<div class=\"notice\">Downloading " + htmlEscape(p->name) +
                    "; it goes to the importer once it is downloaded.</div>\n";
    }
    // The script finds these boxes by their ids, both on a drag and on a submit.
    body +=
        "<div class=\"options\"><label><input type=\"checkbox\" id=\"triplanar\"> Triplanar mapping</label> "
        "<label><input type=\"checkbox\" id=\"realworld\"> Real-world scale</label></div>\n<div class=\"grid\">\n";
    // An empty grid would read as a page still loading.
    if (hub.catalogue().packages.empty())
        body += "<p class=\"notice\">The library holds no packages: " + htmlEscape(hub.catalogue().folder) +
                " has no folder with a package.json.</p>\n";
    for (const Package& p : hub.catalogue().packages) {
        std::string tags;
        // Joined as plain text; the whole string is escaped once when it goes into the page.
        for (const std::string& t : p.tags) tags += (tags.empty() ? "" : ", ") + t;
        // The drag text starts with both options off, matching the unticked boxes, and the script
        // rewrites it when a drag begins. It is JSON full of quotes, so it must be escaped to fit
        // the attribute.
        body += "<div class=\"package\" draggable=\"true\" data-id=\"" + p.id + "\" data-name=\"" +
                htmlEscape(p.name) + "\" data-revision=\"" + std::to_string(p.currentRevision) +
                "\" data-drag=\"" + htmlEscape(dragText(p.id, p.name, p.currentRevision, false, false)) +
                "\">\n";
        // The image is not draggable itself, otherwise dragging it would carry the picture and not
        // the package.
        if (!p.preview.empty())
            body += " <img src=\"/preview/" + p.id + ".png\" alt=\"\" draggable=\"false\">\n";
        body += " <div class=\"name\">" + htmlEscape(p.name) + "</div>\n <div class=\"tags\">" +
                htmlEscape(tags) + " &middot; revision " + std::to_string(p.currentRevision) +
                "</div>\n <div class=\"id\">" + p.id + "</div>\n <div class=\"availability\">" +
                availabilityText(hub, p) + "</div>\n";
        // The option fields start at 0 and the script fills them in on submit, so a form posted
        // without the script imports with both options off.
        body +=
            " <form method=\"post\" action=\"/import\"><input type=\"hidden\" name=\"package_id\" value=\"" +
            p.id + "\"><input type=\"hidden\" name=\"importer_id\" value=\"" + htmlEscape(importerId) +
            "\"><input type=\"hidden\" name=\"triplanar_mapping\" value=\"0\"><input type=\"hidden\" "
            "name=\"real_world_scale\" value=\"0\"><button type=\"submit\">Import</button></form>\n</div>\n";
    }
    body += "</div>\n";
    HttpResponse r = page(200, "Asset library", body);
    // The first closing head tag is the page's own, since the title before it is escaped.
    r.body.insert(r.body.find("</head>"), kStyle);
    // Placed after the items, because the script looks them up as soon as it runs.
    r.body.insert(r.body.rfind("</body>"), kScript);
    return r;
}

// The Import button: the package goes to the importer's import-request stream, once downloaded
// when it is not yet.
HttpResponse importFromPage(Hub& hub, const HttpRequest& request) {
    const std::string id = formValue(request.body, "package_id");
    const std::string importerId = formValue(request.body, "importer_id");
    const Package* package = hub.catalogue().find(id);
    if (!package)
        return page(404, "Unknown package", "<p class=\"error\">No package " + htmlEscape(id) + ".</p>");
    // The target is chosen anew at the time of the post, so an importer that has left since the
    // page was shown is answered with 409.
    const std::vector<Hub::Stream> importers = hub.importers();
    const Hub::Stream* target = pageTarget(importers, importerId);
    if (!target)
        return page(
            409, "No importer",
            "<p class=\"error\">No importer is connected to import " + htmlEscape(package->name) + ".</p>");
    // Names the importer actually chosen, which the form may have left open, and takes the
    // package's current revision, not one from the page.
    ImportMessage message;
    message.mutable_importer()->set_name(target->name);
    message.mutable_importer()->set_importer_id(target->importerId);
    message.mutable_importer()->set_process_id(target->processId);
    message.set_package_id(package->id);
    message.set_revision_number(package->currentRevision);
    message.mutable_options()->set_triplanar_mapping(flag(formValue(request.body, "triplanar_mapping")));
    message.mutable_options()->set_real_world_scale(flag(formValue(request.body, "real_world_scale")));
    // Says what the listing should report after the redirect; it is replaced below when a download
    // is needed first.
    std::string location = "/?imported=" + package->id;
    int delayMs = 0;
    if (hub.availability(*package) !=
        content::v1beta2::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT) {
        const Hub::DownloadEnd end = hub.startDownload(*package, package->currentRevision);
        // The hub tells at once when and how the download ends, so the import can be scheduled
        // now. An end at 5000 seen at 3200 gives a delay of 1800. One already past gives 0, never
        // a negative number, as negative means no import.
        delayMs = int(std::max<int64_t>(0, end.atMs - hub.nowMs()));
        location = "/?downloading=" + package->id;
        // A failed download imports nothing; the page shows the failure.
        if (end.status != content::v1beta2::Package::PACKAGE_AVAILABILITY_STATUS_READY_TO_IMPORT)
            delayMs = -1;
    }
    // Zero sends at once, a positive delay waits for the download, and -1 sends nothing.
    if (delayMs >= 0) hub.pushToImporter(target->importerId, message, delayMs);
    // A 303 makes the browser fetch the new location with GET, so reloading the page afterwards
    // does not post the import again.
    HttpResponse r = page(303, "Sent", "<p>Sent.</p>");
    // The location already has a query, hence the ampersand. The id is the posted one, not the
    // target's, so a page opened without an id goes on following the latest importer.
    if (!importerId.empty()) location += "&importer_id=" + importerId;
    r.headers.emplace_back("Location", location);
    return r;
}

}  // namespace

// Must give the same keys and type as assetText in the page's script, since either text may end up
// in a drop.
std::string dragText(const std::string& packageId, const std::string& name, uint32_t revision,
                     bool triplanarMapping, bool realWorldScale) {
    return "{\"id\":\"" + jsonEscape(packageId) + "\",\"type\":\"astrel-asset\",\"name\":\"" +
           jsonEscape(name) + "\",\"revision\":" + std::to_string(revision) +
           ",\"options\":{\"triplanarMapping\":" + (triplanarMapping ? "true" : "false") +
           ",\"realWorldScale\":" + (realWorldScale ? "true" : "false") + "}}";
}

HttpResponse answerHttp(Hub& hub, const HttpRequest& request) {
    // Comes before the routing, so requests answered with 404 or 405 are recorded too.
    hub.recordHttp(request.method, request.target, request.headers, request.body, request.peer);
    // HEAD takes the same way as GET and gets the same response object, body included.
    const bool get = request.method == "GET" || request.method == "HEAD";
    HttpResponse notAllowed = page(405, "Method not allowed", "<p>Method not allowed.</p>");
    if (request.path == "/api/v1/userinfo") return get ? userInfo(hub) : notAllowed;
    if (request.path == "/" || request.path == "/index.html") return get ? listing(hub, request) : notAllowed;
    // A prefix test, unlike the exact matches above; it also guarantees the nine characters that
    // preview cuts off.
    if (request.path.rfind("/preview/", 0) == 0) return get ? preview(hub, request.path) : notAllowed;
    if (request.path == "/import") {
        // An import changes state, so it is not to be started by a GET, which browsers may repeat
        // at will.
        if (request.method != "POST") {
            notAllowed.headers.emplace_back("Allow", "POST");
            return notAllowed;
        }
        return importFromPage(hub, request);
    }
    return page(404, "Not found", "<p>Not found.</p>");
}

}  // namespace kxasset
