#pragma once
// What a program hands to the desktop's browser when its Help is chosen, and choosing a menu item
// as a user does. QDesktopServices::openUrl hands a URL to the handler set for its scheme, "file"
// too, before it asks the desktop; the handler here is a hidden text browser that loads each
// page, so a test sees which page was asked for and that it reads as HTML.
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class OpenedPages {
 public:
  struct Page {
    std::string path;   // the local file asked for
    QString title;      // its <title>, as loaded
  };
  OpenedPages() { QDesktopServices::setUrlHandler("file", &browser_, "setSource"); }
  ~OpenedPages() { QDesktopServices::unsetUrlHandler("file"); }
  OpenedPages(const OpenedPages&) = delete;
  OpenedPages& operator=(const OpenedPages&) = delete;
  // The pages asked for since the last call.
  std::vector<Page> Take() { return std::exchange(browser_.pages, {}); }

 private:
  struct Browser : QTextBrowser {
    std::vector<Page> pages;
    void doSetSource(const QUrl& url, QTextDocument::ResourceType type) override {
      QTextBrowser::doSetSource(url, type);
      pages.push_back({url.toLocalFile().toStdString(), documentTitle()});
    }
  } browser_;
};

// Clicks the item of an open menu (texts compared without "&"). The pointer comes to the item as
// an event to the menu alone: QTest::mouseMove would move the display's real pointer onto the
// item, where a click of another program on a shared display (the open menu holds the pointer)
// would choose it a second time.
inline bool ClickMenuItem(QMenu* menu, const QString& item) {
  if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }, 3000)) return false;
  for (QAction* a : menu->actions())
    if (a->isVisible() && QString(a->text()).remove('&') == item) {
      const QPoint at = menu->actionGeometry(a).center();
      QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(menu->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(menu, &move);
      QTest::mouseClick(menu, Qt::LeftButton, {}, at);
      return true;
    }
  return false;
}

// Opens the menu of the menu bar with the mouse and clicks its item.
inline bool ChooseFromMenuBar(QMenuBar* bar, const QString& menu, const QString& item) {
  for (QAction* a : bar->actions())
    if (a->isVisible() && a->menu() && QString(a->text()).remove('&') == menu) {
      QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(a).center());
      return ClickMenuItem(a->menu(), item);
    }
  return false;
}

// The links of the HTML pages below `root` that lead nowhere: a local target that is not a file
// of the installation, or anything outside it (other schemes, scripts, outside resources).
inline std::vector<std::string> BadHelpLinks(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> bad;
  const std::regex ref(R"re((href|src)\s*=\s*"([^"]*)")re", std::regex::icase);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".html") continue;
    std::stringstream text;
    text << std::ifstream(e.path()).rdbuf();
    const std::string html = text.str();
    if (std::regex_search(html, std::regex("<script", std::regex::icase))) bad.push_back(e.path().string() + ": script");
    for (std::sregex_iterator m(html.begin(), html.end(), ref), end; m != end; ++m) {
      std::string target = (*m)[2].str();
      const std::string where = e.path().string() + ": " + target;
      if ((*m)[1].str() != "href" || target.find(':') != std::string::npos || target.empty() || target[0] == '/') {
        bad.push_back(where);
        continue;
      }
      target = target.substr(0, target.find('#'));
      if (target.empty()) continue;  // a place on the same page
      const fs::path file = fs::weakly_canonical(e.path().parent_path() / target);
      const std::string inside = fs::weakly_canonical(root).string() + "/";
      if (file.string().rfind(inside, 0) != 0 || !fs::is_regular_file(file)) bad.push_back(where);
    }
  }
  return bad;
}

// What a help page says of the menus: its lists of class "menus", where each item starts with a
// menu of the bar (or an item of a pop-up menu) in bold, and every further bold name in that item
// is an item shown at any depth below it. One entry per list item: the menu, then the items named (entities decoded,
// blanks made single). Empty when the page has no such list.
inline std::vector<std::vector<QString>> PageMenus(const std::string& page) {
  std::stringstream text;
  text << std::ifstream(page).rdbuf();
  const std::string html = text.str();
  auto plain = [](std::string t) {
    for (auto [from, to] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}})
      for (size_t at; (at = t.find(from)) != std::string::npos;) t.replace(at, std::strlen(from), to);
    return QString::fromStdString(t).simplified();
  };
  std::vector<std::vector<QString>> menus;
  const std::regex list(R"re(<ul class="menus">([\s\S]*?)</ul>)re"), item(R"re(<li>([\s\S]*?)</li>)re"),
      bold(R"re(<b>([\s\S]*?)</b>)re");
  for (std::sregex_iterator l(html.begin(), html.end(), list), end; l != end; ++l) {
    const std::string items = (*l)[1].str();
    for (std::sregex_iterator i(items.begin(), items.end(), item); i != end; ++i) {
      const std::string li = (*i)[1].str();
      std::vector<QString> names;
      for (std::sregex_iterator b(li.begin(), li.end(), bold); b != end; ++b) names.push_back(plain((*b)[1].str()));
      if (!names.empty()) menus.push_back(std::move(names));
    }
  }
  return menus;
}

// A menu item's text as the page writes it: without the "&" of its shortcut.
inline QString ShownText(const QAction* a) { return QString(a->text()).remove('&').simplified(); }

// The menu items a help page names that the program's menus do not have (see PageMenus). An
// item hidden in the window's present state counts, since a page names both of a pair that take
// turns (Set and Change Export Password). Each miss reads "Menu > Item" ("Menu" alone for a menu
// the bar lacks); a page without such a list misses them all.
// `bar` is a menu bar or a pop-up menu (the tray's, an options button's).
inline std::vector<std::string> MenuItemsNotShown(const std::string& page, const QWidget* bar) {
  std::function<bool(QMenu*, const QString&)> below = [&](QMenu* m, const QString& name) {
    for (QAction* a : m->actions()) {
      if (a->isSeparator()) continue;
      if (ShownText(a) == name) return true;
      if (a->menu() && below(a->menu(), name)) return true;
    }
    return false;
  };
  const std::vector<std::vector<QString>> menus = PageMenus(page);
  if (menus.empty()) return {"no list of the menus"};
  std::vector<std::string> missing;
  for (const std::vector<QString>& names : menus) {
    QAction* top = nullptr;
    for (QAction* a : bar->actions())
      if (a->isVisible() && ShownText(a) == names[0]) top = a;
    if (!top) {
      missing.push_back(names[0].toStdString());
      continue;
    }
    for (size_t n = 1; n < names.size(); ++n)
      if (!top->menu() || !below(top->menu(), names[n]))
        missing.push_back((names[0] + " > " + names[n]).toStdString());
  }
  return missing;
}

// The other way round: the items the menus show (the bar's own, and every one at any depth below
// them) that the page's menu lists do not name under their menu. Each miss reads "Menu > Item"
// ("Menu" alone for a menu of the bar the page does not list).
inline std::vector<std::string> MenuItemsNotOnPage(const std::string& page, const QWidget* bar) {
  const std::vector<std::vector<QString>> menus = PageMenus(page);
  std::vector<std::string> missing;
  std::function<void(QMenu*, const QString&, const std::vector<QString>&)> check =
      [&](QMenu* m, const QString& top, const std::vector<QString>& named) {
        for (QAction* a : m->actions()) {
          if (!a->isVisible() || a->isSeparator()) continue;
          if (std::find(named.begin() + 1, named.end(), ShownText(a)) == named.end())
            missing.push_back((top + " > " + ShownText(a)).toStdString());
          if (a->menu()) check(a->menu(), top, named);
        }
      };
  for (QAction* a : bar->actions()) {
    if (!a->isVisible() || a->isSeparator()) continue;
    const auto listed = std::find_if(menus.begin(), menus.end(), [&](const auto& n) { return n[0] == ShownText(a); });
    if (listed == menus.end()) {
      missing.push_back(ShownText(a).toStdString());
      continue;
    }
    if (a->menu()) check(a->menu(), ShownText(a), *listed);
  }
  return missing;
}

}  // namespace testsupport
