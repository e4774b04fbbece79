// The four views of the main window and the layout of its panels:
//
//   0 normal      the information panel above the file list, in a column on
//                 one side, the video view filling the rest
//   1 empty       the page that tells how to fill the list, alone
//   2 video only  the video view alone
//   3 reduced     the information panel with the video view under it, the
//                 window as narrow as the column
//
// The column keeps the width the panel was drawn for (296 pixels at 96 per
// inch), or more when the fonts of this desktop need it.

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

#include "framework/OxAppliMan.h"
#include "ui/FichierListbox2.h"
#include "ui/main/BaseFrame.h"
#include "ui/main/ListeFrame.h"
#include "ui/main/UIActions.h"
#include "ui/main/UIForm.h"
#include "ui/main/VideFrame.h"
#include "ui/main/VueFrame.h"

namespace tavrel {

namespace {

constexpr int kColumnWidth = 296;
constexpr int kPanelHeight = 208;

}  // namespace

int TUIForm::ColumnWidth() const {
    const int scaled = kColumnWidth * std::max(1, logicalDpiX()) / 96;
    return std::max({scaled, m_baseFrame->minimumSizeHint().width(),
                     m_lframe ? m_lframe->minimumSizeHint().width() : 0});
}

void TUIForm::ChooseVue() {
    int vue = 0;
    if (lf()->Count() == 0)
        vue = 1;
    else if (m_actions->caVideoSeule->Checked())
        vue = 2;
    else if (m_actions->caVueReduite->Checked())
        vue = 3;
    m_actions->iaVue->SetValue(vue);
}

void TUIForm::SetMinimumClient(int width, int height) {
    m_minimumWidth = width;
    m_minimumHeight = height;
    setMinimumSize(width, height);
}

void TUIForm::ApplyVue(int vue) {
    const int chrome = (menuBar() ? menuBar()->sizeHint().height() : 0) +
                       m_mainBar->sizeHint().height() + statusBar()->sizeHint().height();
    switch (vue) {
        case 0:
            m_videPanel->hide();
            m_lframe->show();
            m_baseFrame->show();
            m_vueFrame->show();
            MediaTools(true);
            ListTools(true);
            SetMinimumClient(740, 550);
            break;
        case 1:
            MediaTools(false);
            ListTools(false);
            SceneTools(false);
            m_videPanel->show();
            m_videPanel->raise();
            SetMinimumClient(m_videFrame->width(), m_videFrame->height() + chrome);
            break;
        case 2:
            m_videPanel->hide();
            m_lframe->hide();
            m_baseFrame->hide();
            m_vueFrame->show();
            SetMinimumClient(300, 200);
            break;
        case 3: {
            m_videPanel->hide();
            m_lframe->hide();
            m_baseFrame->show();
            m_vueFrame->show();
            SetMinimumClient(ColumnWidth(), 550);
            // The window is as narrow as the column.
            resize(ColumnWidth() + (width() - m_client->width()), height());
            break;
        }
        default:
            return;
    }
    FormResize();
}

void TUIForm::FormResize() {
    if (!m_client || !m_actions) return;
    const int w = m_client->width();
    const int h = m_client->height();
    const int column = ColumnWidth();
    const int panelHeight = std::max(kPanelHeight, m_baseFrame->sizeHint().height());
    switch (Vue()) {
        case 1:
            LayoutVidePanel();
            return;
        case 2:
            m_vueFrame->setGeometry(0, 0, w, h);
            return;
        case 3:
            m_baseFrame->setGeometry(0, 0, column, panelHeight);
            m_vueFrame->setGeometry(0, panelHeight, column, std::max(0, h - panelHeight));
            return;
        default:
            break;
    }
    const bool listOnLeft = m_actions->caListeGauche->Checked();
    const int side = listOnLeft ? 0 : std::max(0, w - column);
    m_baseFrame->setGeometry(side, 0, column, panelHeight);
    m_lframe->setGeometry(side, panelHeight, column, std::max(0, h - panelHeight));
    m_vueFrame->setGeometry(listOnLeft ? column : 0, 0, std::max(0, w - column), h);
    m_vueFrame->SetListOnLeft(listOnLeft);
}

void TUIForm::LayoutVidePanel() {
    m_videPanel->setGeometry(m_client->rect());
    // Halves rounded toward zero, as the frame was always centred.
    const QSize frame = m_videFrame->size();
    m_videFrame->move((m_videPanel->width() - frame.width()) / 2,
                      (m_videPanel->height() - frame.height()) / 2);
}

void TUIForm::ApplyWindowSize(int size) {
    if (m_actions->caFullscreen->Checked()) m_actions->caFullscreen->SetChecked(false);
    switch (size) {
        case 0:
            resize(600, 540);
            break;
        case 1:
            // As saved: the rectangle the settings gave back stays.
            m_savedBounds = m_am->WindowBounds();
            if (m_savedBounds.isValid()) m_am->SetWindowBounds(m_savedBounds);
            break;
        case 2:
            if (QScreen* screen =
                    this->screen() ? this->screen() : QGuiApplication::primaryScreen())
                setGeometry(screen->availableGeometry());
            break;
        default:
            break;
    }
}

}  // namespace tavrel
