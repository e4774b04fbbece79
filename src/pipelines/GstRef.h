#pragma once
// An owning reference to a GStreamer object: one reference held, dropped by
// the destructor, moved but never copied by accident, so that structs that
// hold pipelines, pads, buses or caps move with "= default" and no early
// return leaks or double-frees one.
//
//   TGstRef<GstElement> pipeline = TGstRef<GstElement>::Sink(gst_pipeline_new(nullptr));
//   TGstRef<GstPad> pad = TGstRef<GstPad>::Adopt(gst_element_get_static_pad(e, "src"));
//   TGstRef<GstCaps> caps = TGstRef<GstCaps>::Adopt(gst_pad_get_current_caps(pad.get()));
//
// Adopt takes over a reference the caller was given (the "transfer full"
// results of GStreamer); Ref adds one to an object the caller only borrows;
// Sink takes a newly made element or pipeline whose reference is floating.

#include <gst/gst.h>

#include <utility>

namespace tavrel {

template <typename T>
struct TGstRefTraits {
    // Every GstObject: elements, pads, buses, pipelines.
    static void Ref(T* p) { gst_object_ref(p); }
    static void Unref(T* p) { gst_object_unref(p); }
};
template <>
struct TGstRefTraits<GstCaps> {
    static void Ref(GstCaps* p) { gst_caps_ref(p); }
    static void Unref(GstCaps* p) { gst_caps_unref(p); }
};
template <>
struct TGstRefTraits<GstMessage> {
    static void Ref(GstMessage* p) { gst_message_ref(p); }
    static void Unref(GstMessage* p) { gst_message_unref(p); }
};
template <>
struct TGstRefTraits<GstSample> {
    static void Ref(GstSample* p) { gst_sample_ref(p); }
    static void Unref(GstSample* p) { gst_sample_unref(p); }
};
template <>
struct TGstRefTraits<GstBuffer> {
    static void Ref(GstBuffer* p) { gst_buffer_ref(p); }
    static void Unref(GstBuffer* p) { gst_buffer_unref(p); }
};
template <>
struct TGstRefTraits<GstEvent> {
    static void Ref(GstEvent* p) { gst_event_ref(p); }
    static void Unref(GstEvent* p) { gst_event_unref(p); }
};

template <typename T>
class TGstRef {
  public:
    TGstRef() = default;
    TGstRef(std::nullptr_t) {}
    ~TGstRef() { reset(); }

    TGstRef(TGstRef&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    TGstRef& operator=(TGstRef&& other) noexcept {
        if (this != &other) {
            reset();
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    TGstRef(const TGstRef& other) : m_ptr(other.m_ptr) {
        if (m_ptr) TGstRefTraits<T>::Ref(m_ptr);
    }
    TGstRef& operator=(const TGstRef& other) {
        if (this != &other) *this = Ref(other.m_ptr);
        return *this;
    }

    // Takes over a reference the caller owns (null stays null).
    [[nodiscard]] static TGstRef Adopt(T* p) {
        TGstRef ref;
        ref.m_ptr = p;
        return ref;
    }
    // Adds a reference to a borrowed object.
    [[nodiscard]] static TGstRef Ref(T* p) {
        if (p) TGstRefTraits<T>::Ref(p);
        return Adopt(p);
    }
    // Takes a new GstObject (element, pipeline, pad) whose reference may be
    // floating.
    [[nodiscard]] static TGstRef Sink(T* p) {
        if (p) gst_object_ref_sink(p);
        return Adopt(p);
    }

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // Gives the reference up to the caller.
    [[nodiscard]] T* release() { return std::exchange(m_ptr, nullptr); }
    void reset() {
        if (T* p = std::exchange(m_ptr, nullptr)) TGstRefTraits<T>::Unref(p);
    }

  private:
    T* m_ptr = nullptr;
};

using TElementRef = TGstRef<GstElement>;
using TPadRef = TGstRef<GstPad>;
using TBusRef = TGstRef<GstBus>;
using TCapsRef = TGstRef<GstCaps>;
using TMessageRef = TGstRef<GstMessage>;
using TSampleRef = TGstRef<GstSample>;

// gst_element_factory_make, the floating reference sunk; null when the
// factory is not installed.
inline TElementRef MakeElement(const char* factory, const char* name = nullptr) {
    return TElementRef::Sink(gst_element_factory_make(factory, name));
}

}  // namespace tavrel
