// Embedded ICC profiles: the pixels converted to sRGB with Little CMS, row
// by row as the reader delivers them.
#include <lcms2.h>

#include "imagemetadata.h"

namespace dotprint {
namespace {

// Passes rows through a Little CMS transform as they are read, so no more than the caller's rows
// are in memory. It owns the transform and deletes it with itself.
class ProfiledSource final : public RowSource {
 public:
  ProfiledSource(std::unique_ptr<RowSource> inner, cmsHTRANSFORM transform)
      : RowSource(inner->width(), inner->height(), inner->channels(), inner->kind()),
        inner_(std::move(inner)),
        transform_(transform) {
    SetName(inner_->name());
    // The orientation is carried over for ApplyOrientation, which wraps this source afterwards and
    // would otherwise not see it.
    SetOrientation(inner_->orientation());
    for (const std::string& w : inner_->warnings()) Warn(w);
  }
  ~ProfiledSource() override { cmsDeleteTransform(transform_); }

  bool ReadRows(uint8_t* rows, int count) override {
    if (!inner_->ReadRows(rows, count)) return Fail(inner_->error());
    // Converts in place, which works because input and output use the same 8-bit format. The count
    // is in pixels, not bytes.
    cmsDoTransform(transform_, rows, rows,
                   static_cast<cmsUInt32Number>(width()) * static_cast<cmsUInt32Number>(count));
    return true;
  }

 private:
  std::unique_ptr<RowSource> inner_;
  cmsHTRANSFORM transform_;
};

// Gray of the sRGB tone curve, for gray images with a profile of their own.
cmsHPROFILE GraySrgbProfile() {
  // Parameters in the order of Little CMS's type 4 curve: the exponent, then a and b of the power
  // part (a·x + b), the slope of the linear part, and the input value at which the two meet. An
  // input of 0.5 gives about 0.214.
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  if (curve == nullptr) return nullptr;
  cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  // The gray profile keeps its own copy of the curve, so this one is freed whether or not the
  // profile was made.
  cmsFreeToneCurve(curve);
  return gray;
}

// The source as it is, with a warning that its profile was not used.
std::unique_ptr<RowSource> Unconverted(std::unique_ptr<RowSource> source, const std::string& why) {
  source->Warn("the embedded ICC profile is not used (" + why + "); the colours are taken as sRGB");
  return source;
}

}  // namespace

// Each way a profile can fail ends in Unconverted, which hands the source back with a warning; a
// bad profile does not stop the print. A source without a profile returns untouched and without a
// warning.
std::unique_ptr<RowSource> ConvertToSrgb(std::unique_ptr<RowSource> source) {
  // This refers to data inside the source, so it is used up before the source is moved on.
  const std::vector<uint8_t>& icc = source->iccProfile();
  if (icc.empty()) return source;
  cmsHPROFILE embedded =
      cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (embedded == nullptr) return Unconverted(std::move(source), "it cannot be read");
  const bool gray = source->channels() == 1;
  const cmsColorSpaceSignature space = cmsGetColorSpace(embedded);
  // The pixel format is chosen by the channel count, so the profile must describe the same kind of
  // pixels: a gray profile cannot convert RGB rows.
  if (space != (gray ? cmsSigGrayData : cmsSigRgbData)) {
    cmsCloseProfile(embedded);
    return Unconverted(std::move(source),
                       std::string("it describes another colour space than the ") +
                           (gray ? "gray" : "RGB") + " pixels");
  }
  cmsHPROFILE target = gray ? GraySrgbProfile() : cmsCreate_sRGBProfile();
  const cmsUInt32Number format = gray ? TYPE_GRAY_8 : TYPE_RGB_8;
  cmsHTRANSFORM transform =
      target != nullptr ? cmsCreateTransform(embedded, format, target, format, INTENT_PERCEPTUAL, 0)
                        : nullptr;
  // A finished transform no longer needs its profiles, so both are closed here on success and on
  // failure alike.
  cmsCloseProfile(embedded);
  if (target != nullptr) cmsCloseProfile(target);
  if (transform == nullptr) return Unconverted(std::move(source), "Little CMS cannot convert it");
  return std::make_unique<ProfiledSource>(std::move(source), transform);
}

}  // namespace dotprint
