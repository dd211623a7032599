// RandomState and Generator: generator objects with their own stream.
#include "core/binding/binding.h"
#include "random/objects.h"

namespace brontel {
namespace {

using random::LockedEngine;

Result<LockedEngine> construct(std::optional<uint64_t> seed) { return random::make_locked_engine(seed); }

FnSpec spec_rs_new{"__new__(seed=None)", "", "RandomState"};
FnSpec spec_rs_rand{"rand($self, *args)", "", "RandomState"};
FnSpec spec_rs_randn{"randn($self, *args)", "", "RandomState"};
FnSpec spec_rs_randint{"randint($self, low, high=None, size=None)", "", "RandomState"};
FnSpec spec_rs_random{"random($self, size=None)", "", "RandomState"};
FnSpec spec_rs_normal{"normal($self, loc=0.0, scale=1.0, size=None)", "", "RandomState"};
FnSpec spec_rs_uniform{"uniform($self, low=0.0, high=1.0, size=None)", "", "RandomState"};
FnSpec spec_rs_seed{"seed($self, val)", "", "RandomState"};

FnSpec spec_gen_new{"__new__(seed=None)", "", "Generator"};
FnSpec spec_gen_random{"random($self, size=None)", "", "Generator"};
FnSpec spec_gen_standard_normal{"standard_normal($self, size=None)", "", "Generator"};
FnSpec spec_gen_integers{"integers($self, low, high=None, size=None, endpoint=False)", "", "Generator"};
FnSpec spec_gen_choice{"choice($self, a, size=None, replace=True)", "", "Generator"};
FnSpec spec_gen_shuffle{"shuffle($self, a)", "", "Generator"};
FnSpec spec_gen_permutation{"permutation($self, a)", "", "Generator"};
FnSpec spec_gen_uniform{"uniform($self, low=0.0, high=1.0, size=None)", "", "Generator"};
FnSpec spec_gen_normal{"normal($self, loc=0.0, scale=1.0, size=None)", "", "Generator"};
FnSpec spec_gen_beta{"beta($self, a, b, size=None)", "", "Generator"};
FnSpec spec_gen_gamma{"gamma($self, shape_param, scale=1.0, size=None)", "", "Generator"};
FnSpec spec_gen_exponential{"exponential($self, scale=1.0, size=None)", "", "Generator"};
FnSpec spec_gen_binomial{"binomial($self, n, p, size=None)", "", "Generator"};
FnSpec spec_gen_poisson{"poisson($self, lam, size=None)", "", "Generator"};
FnSpec spec_gen_weibull{"weibull($self, a, scale=1.0, size=None)", "", "Generator"};
FnSpec spec_gen_logistic{"logistic($self, loc=0.0, scale=1.0, size=None)", "", "Generator"};
FnSpec spec_gen_cauchy{"cauchy($self, loc=0.0, scale=1.0, size=None)", "", "Generator"};
FnSpec spec_gen_laplace{"laplace($self, loc=0.0, scale=1.0, size=None)", "", "Generator"};

PyMethodDef* randomstate_methods() {
    static const MethodItem items[] = {
        fast_method<random::rs_rand, &spec_rs_rand>(),
        fast_method<random::rs_randn, &spec_rs_randn>(),
        fast_method<random::rs_randint, &spec_rs_randint>(),
        fast_method<random::rs_random, &spec_rs_random>(),
        fast_method<random::rs_normal, &spec_rs_normal>(),
        fast_method<random::rs_uniform, &spec_rs_uniform>(),
        fast_method<random::rs_seed, &spec_rs_seed>(),
    };
    constexpr size_t n = sizeof(items) / sizeof(items[0]);
    static PyMethodDef defs[n + 1];
    if (!method_defs(items, n, defs)) return nullptr;
    return defs;
}

PyMethodDef* generator_methods() {
    static const MethodItem items[] = {
        fast_method<random::gen_random, &spec_gen_random>(),
        fast_method<random::gen_standard_normal, &spec_gen_standard_normal>(),
        fast_method<random::gen_integers, &spec_gen_integers>(),
        fast_method<random::gen_choice, &spec_gen_choice>(),
        fast_method<random::gen_shuffle, &spec_gen_shuffle>(),
        fast_method<random::gen_permutation, &spec_gen_permutation>(),
        fast_method<random::gen_uniform, &spec_gen_uniform>(),
        fast_method<random::gen_normal, &spec_gen_normal>(),
        fast_method<random::gen_beta, &spec_gen_beta>(),
        fast_method<random::gen_gamma, &spec_gen_gamma>(),
        fast_method<random::gen_exponential, &spec_gen_exponential>(),
        fast_method<random::gen_binomial, &spec_gen_binomial>(),
        fast_method<random::gen_poisson, &spec_gen_poisson>(),
        fast_method<random::gen_weibull, &spec_gen_weibull>(),
        fast_method<random::gen_logistic, &spec_gen_logistic>(),
        fast_method<random::gen_cauchy, &spec_gen_cauchy>(),
        fast_method<random::gen_laplace, &spec_gen_laplace>(),
    };
    constexpr size_t n = sizeof(items) / sizeof(items[0]);
    static PyMethodDef defs[n + 1];
    if (!method_defs(items, n, defs)) return nullptr;
    return defs;
}

PyType_Slot* randomstate_slots() {
    PyMethodDef* methods = randomstate_methods();
    if (!methods) return nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, (void*)ctor_entry<LockedEngine, construct, &spec_rs_new>},
        {Py_tp_dealloc, (void*)box_dealloc<LockedEngine>},
        {Py_tp_methods, (void*)methods},
        {0, nullptr},
    };
    return slots;
}
PyType_Slot* generator_slots() {
    PyMethodDef* methods = generator_methods();
    if (!methods) return nullptr;
    static PyType_Slot slots[] = {
        {Py_tp_new, (void*)ctor_entry<LockedEngine, construct, &spec_gen_new>},
        {Py_tp_dealloc, (void*)box_dealloc<LockedEngine>},
        {Py_tp_methods, (void*)methods},
        {0, nullptr},
    };
    return slots;
}

}  // namespace

extern const ClassDef randomstate_class = {"RandomState", "RandomState(seed=None)\n--\n\n",
                                           sizeof(PyBox<LockedEngine>), randomstate_slots, true};
extern const ClassDef generator_class = {"Generator", "Generator(seed=None)\n--\n\n", sizeof(PyBox<LockedEngine>),
                                         generator_slots, true};

}  // namespace brontel
