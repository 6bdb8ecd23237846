/*
 * Keeps a tree of layers, which are nested groups, tile grids and objects of the draw protocol,
 * and renders it. Position, scale and hidden state flow down: a group folds its own values into an
 * absolute transform and hands that to its members. A refresh walks the tree three times, to
 * collect the areas to redraw, to fill them from the topmost layer down, and to finish, which
 * forgets the changes. The area of a removed layer is kept in its group until that last step. A
 * layer can be in one group at a time.
 */
#include "shared-bindings/displayio/Group.h"

#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/displayio/TileGrid.h"
#include "shared-module/displayio/draw_protocol.h"

namespace {

// A member's native part: at most one of group, grid and draw is set; a
// drawable of the draw protocol comes with its operations and the object
// they work on.
struct layer_t {
    displayio_group_t *group;
    displayio_tilegrid_t *grid;
    const displayio_draw_protocol_impl_t *draw;
    kv_obj_t draw_self;
};

// Sorts an object by kind. The cast to the native base also finds the native part of an instance
// of a subclass, so the result may be a different object from the one in the list. With all fields
// null the object is no layer at all.
layer_t layer_of(kv_obj_t obj) {
    kv_obj_t native = kv_obj_cast_to_native_base(obj, &displayio_group_type);
    if (native != KV_OBJ_NULL) {
        return {KV_OBJ_TO_PTR<displayio_group_t>(native), nullptr, nullptr, KV_OBJ_NULL};
    }
    native = kv_obj_cast_to_native_base(obj, &displayio_tilegrid_type);
    if (native != KV_OBJ_NULL) {
        return {nullptr, KV_OBJ_TO_PTR<displayio_tilegrid_t>(native), nullptr, KV_OBJ_NULL};
    }
    // Only a real object is asked for the protocol; other values, such as small integers, go
    // straight to the empty result.
    const displayio_draw_protocol_t *p = kv_obj_is_obj(obj) ? displayio_draw_protocol_of(obj) : nullptr;
    if (p != nullptr) {
        return {nullptr, nullptr, p->draw_protocol_impl, p->draw_get_protocol_self(obj)};
    }
    return {nullptr, nullptr, nullptr, KV_OBJ_NULL};
}

void members_of(displayio_group_t *self, size_t *len, kv_obj_t **items) {
    kv_obj_list_get(self->members, len, items);
}

// Must follow each change of the absolute transform, or the members would go on drawing at the old
// place. Nested groups pass it on in turn, so one call reaches the whole subtree.
void update_members(displayio_group_t *self) {
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        layer_t l = layer_of(items[i]);
        if (l.grid != nullptr) {
            displayio_tilegrid_update_transform(l.grid, &self->absolute_transform);
        } else if (l.group != nullptr) {
            displayio_group_update_transform(l.group, &self->absolute_transform);
        } else if (l.draw != nullptr) {
            l.draw->draw_update_transform(l.draw_self, &self->absolute_transform);
        }
    }
}

void check_writable(displayio_group_t *self) {
    if (self->readonly) {
        kv_raise_RuntimeError(KV_ERROR_TEXT("Read-only"));
    }
}

// Whether target is group itself or lies anywhere below it.
bool contains_group(displayio_group_t *group, displayio_group_t *target) {
    // Counting the group itself is what stops a group from being added to itself.
    if (group == target) {
        return true;
    }
    size_t len;
    kv_obj_t *items;
    members_of(group, &len, &items);
    for (size_t i = 0; i < len; i++) {
        layer_t l = layer_of(items[i]);
        if (l.group != nullptr && contains_group(l.group, target)) {
            return true;
        }
    }
    return false;
}

// Makes the layer ready but does not touch the member list; the callers do that afterwards. A
// layer that is refused therefore leaves the list as it was.
void add_layer(displayio_group_t *self, kv_obj_t layer) {
    check_writable(self);
    layer_t l = layer_of(layer);
    if (l.draw != nullptr) {
        // Claims the object and tests it in one call: a true result is taken to mean that it was
        // in a group before.
        if (l.draw->draw_set_in_group(l.draw_self, true)) {
            kv_raise_ValueError(KV_ERROR_TEXT("Layer already in a group"));
        }
        l.draw->draw_update_transform(l.draw_self, &self->absolute_transform);
        return;
    }
    if (l.group == nullptr && l.grid == nullptr) {
        kv_raise_ValueError(KV_ERROR_TEXT("Layer must be a Group or TileGrid subclass"));
    }
    bool in_group = l.grid != nullptr ? l.grid->in_group : l.group->in_group;
    if (in_group) {
        kv_raise_ValueError(KV_ERROR_TEXT("Layer already in a group"));
    }
    // A group placed inside its own subtree would make the tree a cycle.
    if (l.group != nullptr && contains_group(l.group, self)) {
        kv_raise_ValueError(KV_ERROR_TEXT("Layer already in a group"));
    }
    // A layer that joins a hidden group has to be told now, because later calls pass the state on
    // only when it changes.
    bool hide = self->hidden || self->hidden_by_parent;
    if (l.grid != nullptr) {
        displayio_tilegrid_update_transform(l.grid, &self->absolute_transform);
        if (hide) {
            displayio_tilegrid_set_hidden_by_parent(l.grid, true);
        }
    } else {
        displayio_group_update_transform(l.group, &self->absolute_transform);
        if (hide) {
            displayio_group_set_hidden_by_parent(l.group, true);
        }
    }
}

// The counterpart of add_layer, again without touching the list. It leaves behind the area the
// layer covered, so that the next refresh draws what was underneath.
void remove_layer(displayio_group_t *self, kv_obj_t layer) {
    check_writable(self);
    layer_t l = layer_of(layer);
    displayio_area_t previous;
    bool drawn = false;
    if (l.grid != nullptr) {
        // The old area is asked for before the layer is detached, here and for the other two
        // kinds.
        drawn = displayio_tilegrid_get_previous_area(l.grid, &previous);
        displayio_tilegrid_update_transform(l.grid, nullptr);
    } else if (l.group != nullptr) {
        drawn = displayio_group_get_previous_area(l.group, &previous);
        displayio_group_update_transform(l.group, nullptr);
    } else if (l.draw != nullptr) {
        drawn = l.draw->draw_get_dirty_area(l.draw_self, &previous);
        l.draw->draw_update_transform(l.draw_self, nullptr);
        l.draw->draw_set_in_group(l.draw_self, false);
    }
    // A layer that was never drawn leaves nothing on the display to repair.
    if (!drawn) {
        return;
    }
    // The first removal since the last refresh overwrites the stored area, which may be stale;
    // later ones widen it until it covers all removed layers.
    if (self->item_removed) {
        displayio_area_union(&self->dirty_area, &previous, &self->dirty_area);
    } else {
        displayio_area_copy(&previous, &self->dirty_area);
    }
    self->item_removed = true;
}

}  // namespace

void displayio_group_construct(displayio_group_t *self, kv_obj_t members, uint32_t scale, int16_t x, int16_t y) {
    self->members = members;
    self->x = x;
    self->y = y;
    self->scale = static_cast<uint16_t>(scale);
    self->item_removed = false;
    self->in_group = false;
    self->hidden = false;
    self->hidden_by_parent = false;
    self->readonly = false;
    self->dirty_area = displayio_area_t{0, 0, 0, 0, nullptr};
    // As if placed in the null transform, so later scale and position
    // changes keep the record consistent.
    self->absolute_transform = null_transform;
    // Negative positions wrap in the unsigned field: -5 is stored as 65531, and sums cut to 16
    // bits still come out right.
    self->absolute_transform.x = static_cast<uint16_t>(x);
    self->absolute_transform.y = static_cast<uint16_t>(y);
    self->absolute_transform.dx = static_cast<int8_t>(scale);
    self->absolute_transform.dy = static_cast<int8_t>(scale);
    self->absolute_transform.scale = static_cast<uint8_t>(scale);
}

void common_hal_displayio_group_construct(displayio_group_t *self, uint32_t scale, int16_t x, int16_t y) {
    displayio_group_construct(self, kv_obj_new_list(0, nullptr), scale, x, y);
}

// Null takes the group out of its parent: only the in_group mark goes, while the transform and the
// members stay as they were. Otherwise the absolute transform is built afresh from the parent and
// passed down.
void displayio_group_update_transform(displayio_group_t *self, const displayio_buffer_transform_t *parent) {
    self->in_group = parent != nullptr;
    if (parent == nullptr) {
        return;
    }
    int32_t x = self->x, y = self->y;
    // Under a transposed parent the group's x runs along the display's y, so the offsets change
    // places before they are scaled.
    if (parent->transpose_xy) {
        int32_t t = x;
        x = y;
        y = t;
    }
    displayio_buffer_transform_t *abs = &self->absolute_transform;
    // With a parent at x 10 and dx 2, a group at x 5 with scale 3 lands at 20 and gets a dx of 6.
    // Its own scale applies to its members but not to its own position. A negative dx, as in a
    // mirrored parent, moves it the other way.
    abs->x = static_cast<uint16_t>(parent->x + parent->dx * x);
    abs->y = static_cast<uint16_t>(parent->y + parent->dy * y);
    abs->dx = static_cast<int8_t>(parent->dx * self->scale);
    abs->dy = static_cast<int8_t>(parent->dy * self->scale);
    abs->scale = static_cast<uint8_t>(parent->scale * self->scale);
    abs->mirror_x = parent->mirror_x;
    abs->mirror_y = parent->mirror_y;
    abs->transpose_xy = parent->transpose_xy;
    update_members(self);
}

bool common_hal_displayio_group_get_hidden(displayio_group_t *self) {
    return self->hidden;
}

// Tells every member that this group is now shown or hidden as a whole.
static void hide_members(displayio_group_t *self, bool hidden) {
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        layer_t l = layer_of(items[i]);
        if (l.grid != nullptr) {
            displayio_tilegrid_set_hidden_by_parent(l.grid, hidden);
        } else if (l.group != nullptr) {
            displayio_group_set_hidden_by_parent(l.group, hidden);
        } else if (l.draw != nullptr) {
            // Such an object is not told whether it is hidden, only that it must be drawn again.
            // The hidden test in displayio_group_fill_area keeps it off the display.
            l.draw->draw_set_dirty(l.draw_self);
        }
    }
}

// A group is out of sight when it is hidden itself or through a parent. The members are told only
// if that overall state changes.
void common_hal_displayio_group_set_hidden(displayio_group_t *self, bool hidden) {
    check_writable(self);
    if (self->hidden == hidden) {
        return;
    }
    self->hidden = hidden;
    // The parent hides the group already, so nothing visible changes. The new flag is still stored
    // and counts once the parent is shown again.
    if (self->hidden_by_parent) {
        return;
    }
    hide_members(self, hidden);
}

// The mirror image of common_hal_displayio_group_set_hidden: here the group's own flag can make
// the change invisible. It does not check for read-only, as the change belongs to the parent.
void displayio_group_set_hidden_by_parent(displayio_group_t *self, bool hidden) {
    if (self->hidden_by_parent == hidden) {
        return;
    }
    self->hidden_by_parent = hidden;
    // Showing the parent again must not reveal the members of a group that is hidden itself.
    if (self->hidden) {
        return;
    }
    hide_members(self, hidden);
}

uint32_t common_hal_displayio_group_get_scale(displayio_group_t *self) {
    return self->scale;
}

// Changes the absolute transform in place, since a group has no link to its parent from which to
// rebuild it.
void common_hal_displayio_group_set_scale(displayio_group_t *self, uint32_t scale) {
    check_writable(self);
    if (self->scale == scale) {
        return;
    }
    displayio_buffer_transform_t *abs = &self->absolute_transform;
    // Dividing by the old scale gives back the parent's step with its sign, and the division
    // leaves no remainder because dx was made as a multiple. A dx of -6 at scale 3 is a step of
    // -2, so scale 2 gives -4. The old scale must stay in place until all three values are done.
    abs->dx = static_cast<int8_t>(abs->dx / static_cast<int32_t>(self->scale) * static_cast<int32_t>(scale));
    abs->dy = static_cast<int8_t>(abs->dy / static_cast<int32_t>(self->scale) * static_cast<int32_t>(scale));
    abs->scale = static_cast<uint8_t>(abs->scale / self->scale * scale);
    self->scale = static_cast<uint16_t>(scale);
    update_members(self);
}

int16_t common_hal_displayio_group_get_x(displayio_group_t *self) {
    return self->x;
}
int16_t common_hal_displayio_group_get_y(displayio_group_t *self) {
    return self->y;
}

void common_hal_displayio_group_set_x(displayio_group_t *self, int16_t x) {
    check_writable(self);
    if (self->x == x) {
        return;
    }
    displayio_buffer_transform_t *abs = &self->absolute_transform;
    // Follows the swap in displayio_group_update_transform: when transposed, the group's x moves
    // the absolute y. The step is the parent's, with this group's scale divided out. At dx 6 and
    // scale 3 it is 2, so going from x 5 to 8 shifts the absolute x by 6.
    if (abs->transpose_xy) {
        int8_t step = static_cast<int8_t>(abs->dy / static_cast<int32_t>(self->scale));
        abs->y = static_cast<uint16_t>(abs->y + (x - self->x) * step);
    } else {
        int8_t step = static_cast<int8_t>(abs->dx / static_cast<int32_t>(self->scale));
        abs->x = static_cast<uint16_t>(abs->x + (x - self->x) * step);
    }
    self->x = x;
    update_members(self);
}

void common_hal_displayio_group_set_y(displayio_group_t *self, int16_t y) {
    check_writable(self);
    if (self->y == y) {
        return;
    }
    displayio_buffer_transform_t *abs = &self->absolute_transform;
    // The same as for x with the axes exchanged. Only the difference to the old y is added, so
    // self->y may be overwritten only afterwards.
    if (abs->transpose_xy) {
        int8_t step = static_cast<int8_t>(abs->dx / static_cast<int32_t>(self->scale));
        abs->x = static_cast<uint16_t>(abs->x + (y - self->y) * step);
    } else {
        int8_t step = static_cast<int8_t>(abs->dy / static_cast<int32_t>(self->scale));
        abs->y = static_cast<uint16_t>(abs->y + (y - self->y) * step);
    }
    self->y = y;
    update_members(self);
}

size_t common_hal_displayio_group_get_len(displayio_group_t *self) {
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    return len;
}

kv_obj_t common_hal_displayio_group_get(displayio_group_t *self, size_t index) {
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    // The index is not checked here; the caller must keep it below the length.
    return items[index];
}

// Joining comes first because it can raise, and then the list must not have changed. The index
// also sets the drawing order: a higher one lies further on top.
void common_hal_displayio_group_insert(displayio_group_t *self, size_t index, kv_obj_t layer) {
    add_layer(self, layer);
    kv_obj_list_insert(self->members, index, layer);
}

// The layer is detached while it is still in the list, and the list then returns it to the caller.
kv_obj_t common_hal_displayio_group_pop(displayio_group_t *self, size_t index) {
    kv_obj_t layer = common_hal_displayio_group_get(self, index);
    remove_layer(self, layer);
    return kv_obj_list_pop(self->members, index);
}

void common_hal_displayio_group_set(displayio_group_t *self, size_t index, kv_obj_t layer) {
    // The new layer joins before the old one leaves: replacing a layer by
    // itself fails as already in a group.
    add_layer(self, layer);
    remove_layer(self, common_hal_displayio_group_get(self, index));
    kv_obj_list_store(self->members, KV_OBJ_NEW_SMALL_INT(index), layer);
}

// Compares the objects themselves and not their contents, and returns -1 when the layer is not a
// direct member. Nested groups are not searched.
kv_int_t common_hal_displayio_group_index(displayio_group_t *self, kv_obj_t layer) {
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        if (items[i] == layer) {
            return static_cast<kv_int_t>(i);
        }
    }
    return -1;
}

// Gives the smallest rectangle over all that the subtree has on the display, for use when the
// group itself is removed. On false nothing was drawn and area has not been written, so the caller
// must not read it.
bool displayio_group_get_previous_area(displayio_group_t *self, displayio_area_t *area) {
    bool first = true;
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = 0; i < len; i++) {
        displayio_area_t layer_area;
        layer_t l = layer_of(items[i]);
        bool drawn = l.grid != nullptr    ? displayio_tilegrid_get_previous_area(l.grid, &layer_area)
                     : l.group != nullptr ? displayio_group_get_previous_area(l.group, &layer_area)
                     : l.draw != nullptr  ? l.draw->draw_get_dirty_area(l.draw_self, &layer_area)
                                          : false;
        if (!drawn) {
            continue;
        }
        if (first) {
            displayio_area_copy(&layer_area, area);
            first = false;
        } else {
            displayio_area_union(area, &layer_area, area);
        }
    }
    // Layers taken out since the last refresh are still on the display, so their area counts as
    // well.
    if (self->item_removed) {
        if (first) {
            displayio_area_copy(&self->dirty_area, area);
            first = false;
        } else {
            displayio_area_union(area, &self->dirty_area, area);
        }
    }
    return !first;
}

// Puts the areas of this subtree in front of tail and returns the new head. The links run through
// area records owned by the layers, so the list holds only until one of them changes. Nested
// groups are asked even when hidden, since what they covered may have to be drawn over.
displayio_area_t *displayio_group_get_refresh_areas(displayio_group_t *self, displayio_area_t *tail) {
    if (self->item_removed) {
        self->dirty_area.next = tail;
        tail = &self->dirty_area;
    }
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    // Each step puts its areas in front, so going backwards leaves those of the first member at
    // the head.
    for (size_t i = len; i-- > 0;) {
        layer_t l = layer_of(items[i]);
        if (l.grid != nullptr) {
            if (!displayio_tilegrid_get_rendered_hidden(l.grid)) {
                tail = displayio_tilegrid_get_refresh_areas(l.grid, tail);
            }
        } else if (l.group != nullptr) {
            tail = displayio_group_get_refresh_areas(l.group, tail);
        } else if (l.draw != nullptr) {
            tail = l.draw->draw_get_refresh_areas(l.draw_self, tail);
        }
    }
    return tail;
}

// Fills the pixels that mask still shows as open and returns true once the whole area is covered.
// A hidden group leaves mask and buffer alone and returns false, so the layers below show through.
bool displayio_group_fill_area(displayio_group_t *self, const _displayio_colorspace_t *colorspace,
                               const displayio_area_t *area, uint32_t *mask, uint32_t *buffer) {
    if (self->hidden) {
        return false;
    }
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    // The last member is the topmost and draws first; the shared mask keeps lower layers from
    // drawing over it.
    for (size_t i = len; i-- > 0;) {
        layer_t l = layer_of(items[i]);
        bool full = l.grid != nullptr    ? displayio_tilegrid_fill_area(l.grid, colorspace, area, mask, buffer)
                    : l.group != nullptr ? displayio_group_fill_area(l.group, colorspace, area, mask, buffer)
                    : l.draw != nullptr  ? l.draw->draw_fill_area(l.draw_self, colorspace, area, mask, buffer)
                                         : false;
        // Nothing below can show any more, so the remaining layers are skipped, and the parent
        // stops as well.
        if (full) {
            return true;
        }
    }
    return false;
}

// Ends the refresh for the whole subtree. It must run after the areas have been drawn, as it drops
// the record of what was removed.
void displayio_group_finish_refresh(displayio_group_t *self) {
    // Clearing the flag is enough: the stored area is ignored from now on, and the next removal
    // overwrites it.
    self->item_removed = false;
    size_t len;
    kv_obj_t *items;
    members_of(self, &len, &items);
    for (size_t i = len; i-- > 0;) {
        layer_t l = layer_of(items[i]);
        if (l.grid != nullptr) {
            displayio_tilegrid_finish_refresh(l.grid);
        } else if (l.group != nullptr) {
            displayio_group_finish_refresh(l.group);
        } else if (l.draw != nullptr) {
            l.draw->draw_finish_refresh(l.draw_self);
        }
    }
}
