/*
 * Out-of-line defaulted destructor of the combined kit services class.
 */
#include "driver/ConverterServices.h"

ConverterServices::~ConverterServices() = default;
