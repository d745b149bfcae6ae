// The main document reads its token under `name` (its bridge script puts it
// in front of a hash signal's batch); frames of other origins cannot read it.
(function (name, token) {
    Object.defineProperty(window, name, { value: token });
})
