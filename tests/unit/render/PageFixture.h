// A small database drawn onto a page at a known scale, for tests that probe pixels.
#pragma once

#include <memory>

#include "drawingkit/render/CairoBackend.h"
#include "drawingkit/render/Frontend.h"
#include "drawingkit/render/LayoutRender.h"
#include "drawingkit/render/StandardPalettes.h"

struct PageFixture {
  OdDbDatabasePtr db = OdDbDatabase::createWithDefaults();
  OdDbBlockTableRecord* ms() { return db->objectAs<OdDbBlockTableRecord>(db->modelSpaceId()); }
  template <class T>
  T* add(std::unique_ptr<T> e, OdDbBlockTableRecord* into = nullptr) {
    e->layer = db->findLayer("0");
    e->linetype = db->findLinetype("ByLayer");
    T* raw = e.get();
    (into ? into : ms())->entities.push_back(std::move(e));
    return raw;
  }
  // Page of w x h pixels showing world origin + (0,0)-(w/s, h/s) at s pixels per unit,
  // white; shapesNotDrawn, when given, receives the frontend's count of shapes left out.
  render::BgrRaster page(int w, int h, double s, size_t* shapesNotDrawn = nullptr,
                         render::Vec2 origin = {0, 0}) {
    render::DisplayList list(w, h);
    render::DisplayListSink sink(list);
    render::FrontendOptions opt;
    opt.palette = render::lightPalette();
    render::PictureCache pictures;
    opt.pictures = &pictures;
    render::Mat2x4 view;
    view.m[0][0] = s;
    view.m[1][1] = -s;
    view.m[0][3] = -origin.x * s;
    view.m[1][3] = h + origin.y * s;
    render::Frontend frontend(*db, sink, opt);
    frontend.drawBlock(*ms(), view);
    if (shapesNotDrawn) *shapesNotDrawn = frontend.shapesNotDrawn();
    render::BgrRaster r;
    r.allocate(w, h);
    render::renderDisplayList(list, 0xFFFFFF, r);
    return r;
  }
};
