#pragma once
// What the command catalogue asks of the desktop: the RIFF report window,
// the scene editor's state and the preview's hold on a file.

#include "commands/Catalogue.h"

namespace tavrel {

class TUIForm;

class TDesktopCatalogueHost : public TCatalogueHost {
  public:
    explicit TDesktopCatalogueHost(TUIForm& window) : m_window(window) {}

    void ReleaseFile(const QString& path) override;
    bool ShowRiffReport(const QString& path) override;
    void CloseRiffReport() override;
    bool SkipScnQuestion() const override;
    bool SceneEditorOpen() const override;

  private:
    TUIForm& m_window;
};

}  // namespace tavrel
