// The material browser's application side for its benchmarks: nothing to command, no editors;
// a message the browser would show goes to standard error and is counted.
#pragma once

#include <cstdio>

#include <QString>

#include "src/ui/browser/material_browser_app.h"

// The placeholder and button icons live in the window's resources, linked statically.
inline void registerWindowResources() { Q_INIT_RESOURCE(window_resources); }

namespace kestrix {

class BenchBrowserApp : public MaterialBrowserApp {
public:
    void onMaterialSelectBy(nebx::MaterialEx*) override {}
    void onMaterialAssignToSelection(nebx::MaterialEx*, bool) override {}
    void showDuplicateMaterialNameWarning() override {}
    void onMaterialDeleteUnusedAstrel() override {}
    bool isAstrelMaterialPackage(const QString&) override { return false; }
    void importDroppedAstrelAsset(const QByteArray&) override {}
    nebx::MaterialEx* selectedObjectMaterial() override { return nullptr; }
    int showMessageBox(QWidget*, const QString& title, const QString& text, int,
                       BrowserMessageKind) override {
        std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
        ++messages;
        return kBrowserOkButton;
    }
    int messages = 0;
};

}  // namespace kestrix
